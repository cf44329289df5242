-- The open coupon is its CUPOM_TEMP row and its CUPOM_ITEM_TEMP rows: ending it removes both in
-- the caller's transaction, so a finished or cancelled coupon never leaves items behind for the
-- next one to inherit.
SET TERM ^ ;

ALTER PROCEDURE ST_CUPOM_TEMP_DELETE
AS
BEGIN
  DELETE FROM CUPOM_ITEM_TEMP;
  DELETE FROM CUPOM_TEMP;
END^

-- Item rows without a CUPOM_TEMP row belong to no open coupon (left by an older version of the
-- program): a new coupon starts with none of them.
ALTER PROCEDURE ST_CUPOM_TEMP_INSERT (
  NUMERO VARCHAR(20),
  ECF VARCHAR(30),
  DATA DATE,
  HORA TIME
)
AS
BEGIN
  IF (EXISTS (SELECT 1 FROM CUPOM_TEMP)) THEN
    EXCEPTION E_CUPOM_TEMP_EXISTE;
  DELETE FROM CUPOM_ITEM_TEMP;
  INSERT INTO CUPOM_TEMP (NUMERO, ECF, DATA, HORA, TOTALIZADO, PAGO1, PAGO2, PAGO3, FINALIZADO)
  VALUES (:NUMERO, :ECF, :DATA, :HORA, 0, 0, 0, 0, 0);
END^

SET TERM ; ^

COMMIT;

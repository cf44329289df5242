-- Cash-book keys come from two counters: withdrawals and supplies take C000000.SEQUENCIA of row
-- 000044 plus one, receivable receipts take the code numbering (CODIFICA_INDEX row C000044).
-- After every insert both counters are moved up to the number just used, so neither can hand
-- out a number that the other already used and a key never repeats.
SET TERM ^ ;

CREATE TRIGGER C000044_AI_SEQUENCIA FOR C000044
ACTIVE AFTER INSERT POSITION 0
AS
  DECLARE VARIABLE NUMERO BIGINT;
  DECLARE VARIABLE ATUAL BIGINT;
BEGIN
  -- only keys made of digits count; anything else is left to the back office
  IF (NEW.CODIGO IS NULL OR CHAR_LENGTH(TRIM(NEW.CODIGO)) = 0 OR CHAR_LENGTH(TRIM(NEW.CODIGO)) > 18
      OR TRIM(NEW.CODIGO) SIMILAR TO '%[^0-9]%') THEN
    EXIT;
  NUMERO = CAST(TRIM(NEW.CODIGO) AS BIGINT);
  IF (NUMERO > 2147483647) THEN
    EXIT;

  ATUAL = NULL;
  SELECT SEQUENCIA FROM C000000 WHERE CODIGO = '000044' INTO :ATUAL;
  IF (ATUAL IS NULL) THEN
    UPDATE OR INSERT INTO C000000 (CODIGO, SEQUENCIA) VALUES ('000044', :NUMERO) MATCHING (CODIGO);
  ELSE IF (ATUAL < NUMERO) THEN
    UPDATE C000000 SET SEQUENCIA = :NUMERO WHERE CODIGO = '000044';

  UPDATE CODIFICA_INDEX SET CODIGO = :NUMERO WHERE TABELA = 'C000044' AND CODIGO < :NUMERO;
END^

SET TERM ; ^

COMMIT;

-- The counter keeps the product names in memory for its name search (a "contains" search cannot
-- use an index). Every transaction that inserts, deletes or renames products leaves one row here,
-- written in that same transaction, so the row becomes visible exactly when the new names do. The
-- counter counts the rows of transactions it may not have seen to know when to read the names
-- again. TRANSACAO is the writing transaction's number; CODIGO comes from the generator, so a row
-- can never be mistaken for another one.
CREATE TABLE ESTOQUE_NOMES_MUDANCA (
  CODIGO BIGINT NOT NULL,
  TRANSACAO BIGINT NOT NULL,
  CONSTRAINT PK_ESTOQUE_NOMES_MUDANCA PRIMARY KEY (CODIGO)
);
CREATE INDEX IX_ESTOQUE_NOMES_MUDANCA_TRANS ON ESTOQUE_NOMES_MUDANCA (TRANSACAO);

CREATE GENERATOR GEN_ESTOQUE_NOMES_MUDANCA;

SET TERM ^ ;

-- One row per writing transaction. The transaction keeps the code of its row in a context
-- variable; the row is looked up again because an undone statement takes its row away with it
-- while the variable stays.
CREATE TRIGGER ESTOQUE_NOMES_MUDANCA_AIUD FOR ESTOQUE
ACTIVE AFTER INSERT OR UPDATE OR DELETE POSITION 0
AS
DECLARE VARIABLE REGISTRO BIGINT;
BEGIN
  IF (UPDATING) THEN
    IF (NEW.CODIGO = OLD.CODIGO AND NEW.NOME IS NOT DISTINCT FROM OLD.NOME) THEN
      EXIT;
  REGISTRO = CAST(RDB$GET_CONTEXT('USER_TRANSACTION', 'ESTOQUE_NOMES_MUDANCA') AS BIGINT);
  IF (REGISTRO IS NOT NULL) THEN
    IF (EXISTS (SELECT 1 FROM ESTOQUE_NOMES_MUDANCA WHERE CODIGO = :REGISTRO)) THEN
      EXIT;
  REGISTRO = GEN_ID(GEN_ESTOQUE_NOMES_MUDANCA, 1);
  INSERT INTO ESTOQUE_NOMES_MUDANCA (CODIGO, TRANSACAO) VALUES (:REGISTRO, CURRENT_TRANSACTION);
  RDB$SET_CONTEXT('USER_TRANSACTION', 'ESTOQUE_NOMES_MUDANCA', :REGISTRO);
END^

SET TERM ; ^

COMMIT;

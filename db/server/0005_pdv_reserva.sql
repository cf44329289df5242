-- Documents of the back office that a checkout is selling (a pre-sale, later a table or a service
-- order): a checkout claims one by inserting its row; the key lets only one checkout hold it. The
-- row goes when the sale is recorded or cancelled, or when its checkout starts again.
CREATE TABLE PDV_RESERVA (
  TABELA VARCHAR(31) NOT NULL,
  CODIGO VARCHAR(20) NOT NULL,
  CAIXA VARCHAR(3) NOT NULL,
  CUPOM VARCHAR(50),
  DATA_HORA TIMESTAMP,
  CONSTRAINT PK_PDV_RESERVA PRIMARY KEY (TABELA, CODIGO)
);
CREATE INDEX IX_PDV_RESERVA_CAIXA ON PDV_RESERVA (CAIXA);

COMMIT;

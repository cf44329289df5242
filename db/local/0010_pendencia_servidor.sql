-- Work on back-office documents that a recorded sale still owes the server ("close this
-- pre-sale"). The row is written in the sale's own recording transaction and leaves only when the
-- server took the change, so a crash or an unreachable server can delay it but never lose it.
CREATE TABLE PENDENCIA_SERVIDOR (
  CODIGO INTEGER NOT NULL,
  TIPO VARCHAR(20) NOT NULL,
  CHAVE VARCHAR(20) NOT NULL,
  CUPOM VARCHAR(50),
  CRIADO TIMESTAMP,
  TENTATIVAS INTEGER DEFAULT 0,
  ERRO VARCHAR(500),
  CONSTRAINT PK_PENDENCIA_SERVIDOR PRIMARY KEY (CODIGO)
);
CREATE GENERATOR GEN_PENDENCIA_SERVIDOR;

-- Where the open coupon came from (a pre-sale being sold): kept beside CUPOM_TEMP so that the
-- coupon rebuilt after a crash still closes its source document when it is recorded.
CREATE TABLE VENDA_ORIGEM_TEMP (
  COD_CUPOM VARCHAR(50) NOT NULL,
  TIPO VARCHAR(20) NOT NULL,
  CHAVE VARCHAR(20) NOT NULL,
  REFERENCIA VARCHAR(30),
  COD_CLIENTE VARCHAR(6),
  COD_VENDEDOR VARCHAR(6),
  DESCONTO NUMERIC(18,4) DEFAULT 0,
  ACRESCIMO NUMERIC(18,4) DEFAULT 0,
  ITENS VARCHAR(4000),
  CONSTRAINT PK_VENDA_ORIGEM_TEMP PRIMARY KEY (COD_CUPOM)
);

COMMIT;

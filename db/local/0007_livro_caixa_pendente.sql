-- Cash-book entries of this checkout waiting for the back-office server: a withdrawal or a supply
-- is stored here in the same transaction as its local record, and leaves only when the server
-- holds its C000044 row. CHAVE is the server key once drawn, so that a retry after an unanswered
-- insert finds its own row instead of writing a second one.
CREATE TABLE LIVRO_CAIXA_PENDENTE (
  CODIGO INTEGER NOT NULL,
  CRIADO TIMESTAMP,
  CHAVE VARCHAR(10),
  CODCAIXA VARCHAR(6),
  CODOPERADOR VARCHAR(6),
  DATA DATE,
  SAIDA NUMERIC(18,4) DEFAULT 0,
  ENTRADA NUMERIC(18,4) DEFAULT 0,
  VALOR NUMERIC(18,4) DEFAULT 0,
  CODCONTA VARCHAR(6),
  MOVIMENTO INTEGER,
  HISTORICO VARCHAR(120),
  TENTATIVAS INTEGER DEFAULT 0,
  ERRO VARCHAR(500),
  CONSTRAINT PK_LIVRO_CAIXA_PENDENTE PRIMARY KEY (CODIGO)
);

CREATE GENERATOR GEN_LIVRO_CAIXA_PENDENTE;

COMMIT;

-- Reversals handed to the TEF program and not yet answered. The row is committed before the TEF
-- program is started; the answer changes CUPOM_TEF and deletes the row in one transaction, and only
-- then is the answer file removed. An answer found with its row still here (the checkout stopped
-- in between) is applied at the next start or opening of the receipts screen.
--   ID_COBRANCA  the CUPOM_TEF row being reversed
--   NSU          the NSU asked for; an answer naming another is not this reversal's
CREATE TABLE ESTORNO_TEF_PENDENTE (
  ID_COBRANCA INTEGER NOT NULL,
  NSU VARCHAR(30) NOT NULL,
  DATA_HORA TIMESTAMP,
  CONSTRAINT PK_ESTORNO_TEF_PENDENTE PRIMARY KEY (ID_COBRANCA)
);

COMMIT;

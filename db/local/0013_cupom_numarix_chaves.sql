-- A PIX result file may be read more than once (a restart between recording it and moving it to
-- the archive, a program that writes its result twice): the payment is looked up by the gateway's
-- ids before a row is added.
CREATE INDEX IX_CUPOM_NUMARIX_ENDTOEND ON CUPOM_NUMARIX (ENDTOEND_ID);
CREATE INDEX IX_CUPOM_NUMARIX_FMP_IDPK ON CUPOM_NUMARIX (FMP_IDPK);

COMMIT;

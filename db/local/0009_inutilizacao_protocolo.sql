-- A voided range is recorded only once the authority has voided it: the row keeps what identifies
-- the range at the authority (series, model, year), its protocol and time, and the procInutNFe
-- file kept with the other XML files.
ALTER TABLE NFCE_INUTILIZACAO ADD SERIE INTEGER;
ALTER TABLE NFCE_INUTILIZACAO ADD MODELO VARCHAR(2);
ALTER TABLE NFCE_INUTILIZACAO ADD ANO INTEGER;
ALTER TABLE NFCE_INUTILIZACAO ADD PROTOCOLO VARCHAR(20);
ALTER TABLE NFCE_INUTILIZACAO ADD DATAHORA VARCHAR(30);
ALTER TABLE NFCE_INUTILIZACAO ADD ARQUIVO VARCHAR(500);

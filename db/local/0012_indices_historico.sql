-- Indexes for a year or more of recorded sales.
-- The counter's NFC-e status, the management screen's pending list and the sending of pending
-- documents look for one state inside a date range: with the state first, only the documents in
-- that state are read, however many authorised ones the period holds.
CREATE INDEX IX_NFCE_SITUACAO_DATA ON NFCE (NFE_SITUACAO, DATA);
-- Cancelled sales are few: the status step looks for their documents still valid.
CREATE INDEX IX_CUPOM_CANCELADO ON CUPOM (CANCELADO);

COMMIT;

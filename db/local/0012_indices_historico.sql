-- Indexes for a year or more of recorded sales.
-- The counter's NFC-e status, the management screen's pending list and the sending of pending
-- documents look for one state inside a date range: with the state first, only the documents in
-- that state are read, however many authorised ones the period holds.
CREATE INDEX IX_NFCE_SITUACAO_DATA ON NFCE (NFE_SITUACAO, DATA);
-- Cancelled sales are few: the status step looks for their documents still valid.
CREATE INDEX IX_CUPOM_CANCELADO ON CUPOM (CANCELADO);

-- Index statistics are worked out when an index is made: those made with the empty database
-- still tell the optimizer the tables are empty, and it reads every item of the year instead of
-- the day's coupons. Worked out again here over the rows recorded so far.
SET STATISTICS INDEX IX_CUPOM_DATA;
SET STATISTICS INDEX IX_CUPOM_ITEM_CUPOM;
SET STATISTICS INDEX IX_CUPOM_FORMA_CUPOM;
SET STATISTICS INDEX IX_NFCE_DATA;
SET STATISTICS INDEX IX_NFCE_CUPOM;
SET STATISTICS INDEX IX_NAO_FISCAL_DATA;

COMMIT;

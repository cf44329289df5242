-- Pre-sale codes have ten digits: the code numbering keeps its counters as BIGINT, which holds
-- them all (INTEGER stops at 2147483647).
ALTER TABLE CODIFICA_INDEX ALTER COLUMN CODIGO TYPE BIGINT;
ALTER TABLE CODIFICA_CANCE ALTER COLUMN CODIGO TYPE BIGINT;

-- Checkout (PDV) database: counters.
-- Record codes of coupons, items and payments are built from the document number,
-- not from counters; these are the counters the program draws values from.

-- Coupon counter, drawn once per opened coupon (ST_CODIGO_GLOBAL).
CREATE SEQUENCE GEN_CODIGO_GLOBAL;

-- Service-order DAV counter (SPCODIGO_DAV).
CREATE SEQUENCE GEN_DAV;

-- Fuelling code counter (ST_ABASTECIMENTO_CODIGO).
CREATE SEQUENCE GEN_ABASTECIMENTO;

COMMIT;

-- The sales screen looks every ten seconds for coupons the back office did not take (EX = 3):
-- through this index it reads those few rows instead of every recorded coupon.
CREATE INDEX IX_CUPOM_EX ON CUPOM (EX);

COMMIT;

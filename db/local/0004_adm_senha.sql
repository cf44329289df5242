-- Operator passwords are stored as salted hashes, longer than the old plain texts.
ALTER TABLE ADM ALTER COLUMN INFO2 TYPE VARCHAR(200);
COMMIT;

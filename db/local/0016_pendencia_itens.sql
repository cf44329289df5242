-- The lines of a back-office document that a recorded sale actually sold (a table's consumption
-- lines): its close on the server removes those and nothing posted after the import.
ALTER TABLE PENDENCIA_SERVIDOR ADD ITENS VARCHAR(4000);

COMMIT;

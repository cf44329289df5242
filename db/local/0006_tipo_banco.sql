-- The kind of this database, checked before any schema script runs, so that the checkout's scripts
-- never land on a back-office database (a wrong path in the ini) and the other way round.
CREATE TABLE TIPO_BANCO (
  TIPO VARCHAR(20) NOT NULL PRIMARY KEY
);
COMMIT;

INSERT INTO TIPO_BANCO (TIPO) VALUES ('PDV');
COMMIT;

-- Named semaphores: a lock semaphore is a row lock on its row; a user semaphore is a
-- committed row naming its holder.

CREATE TABLE SEMAFOROS (
  CLAVE_SEMAF VARCHAR(100) NOT NULL,
  USUARIO     VARCHAR(63),
  CONSTRAINT PK_SEMAFOROS PRIMARY KEY (CLAVE_SEMAF)
);

COMMIT;

-- The datasets, each filled in one statement from the sequence engine.
DROP DATABASE IF EXISTS bench;
CREATE DATABASE bench;
-- The sequence engine answers only within a selected database.
USE bench;
CREATE TABLE bench.r (
  id int PRIMARY KEY,
  name varchar(32),
  amount decimal(12,2),
  created datetime,
  note varchar(64)
);
INSERT INTO bench.r
SELECT seq,
       CONCAT('customer ', seq),
       (seq * 7919 % 10000000) / 100,
       TIMESTAMP '2020-01-01 00:00:00' + INTERVAL seq * 37 SECOND,
       IF(seq % 10 = 0, NULL, CONCAT('note ', seq % 977, ' for row ', seq))
FROM seq_1_to_1000000;
CREATE TABLE bench.ints (v int PRIMARY KEY);
INSERT INTO bench.ints SELECT seq FROM seq_1_to_2000000;
CREATE TABLE bench.wide (t text);
INSERT INTO bench.wide
SELECT CONCAT(LPAD(seq, 8, '0'), REPEAT(SUBSTR('abcdefghijklmnopqrstuvwxyz', 1 + seq % 26, 1), 1992))
FROM seq_1_to_50000;
-- Text for the terminal: the same rows in Cyrillic and in ASCII, with as many
-- characters each (the Cyrillic ones take two bytes in UTF-8).
SET NAMES utf8mb4;
CREATE TABLE bench.cyr (
  id int PRIMARY KEY,
  name varchar(32),
  city varchar(32),
  note varchar(64)
) CHARACTER SET utf8mb4;
INSERT INTO bench.cyr
SELECT seq,
       CONCAT('покупатель ', seq),
       ELT(1 + seq % 5, 'Москва', 'Санкт-Петербург', 'Новосибирск', 'Екатеринбург', 'Казань'),
       CONCAT('заметка ', seq % 977, ' для строки ', seq)
FROM seq_1_to_100000;
CREATE TABLE bench.lat (
  id int PRIMARY KEY,
  name varchar(32),
  city varchar(32),
  note varchar(64)
) CHARACTER SET utf8mb4;
INSERT INTO bench.lat
SELECT seq,
       CONCAT('pokupatelj ', seq),
       ELT(1 + seq % 5, 'Moskva', 'Sankt-Peterburg', 'Novosibirsk', 'Ekaterinburg', 'Kazanj'),
       CONCAT('zametka ', seq % 977, ' dla stroki ', seq)
FROM seq_1_to_100000;

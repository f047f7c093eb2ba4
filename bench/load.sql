-- The three datasets, each filled in one statement from the sequence engine.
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

CREATE TABLE item (item_pid INTEGER PRIMARY KEY, album_pid);
INSERT INTO item VALUES (1, 10), (2, 10), (3, 20);
CREATE TABLE artwork_token (artwork_token, artwork_source_type, artwork_type, entity_pid, entity_type, artwork_variant_type);
INSERT INTO artwork_token VALUES ('a', 300, 1, 1, 0, 0), ('b', 100, 1, 10, 4, 0), ('c', 300, 1, 10, 4, 0), (7, 300, 1, 20, 4, 0), ('d', 300, 1, 10, 1, 0), ('e', 300, 2, 2, 0, 1);
CREATE TABLE artwork (artwork_token, artwork_source_type, relative_path, artwork_type, artwork_variant_type);
INSERT INTO artwork VALUES ('a', 300, 'dd/01903921ea24941c26a48f2cec24e0bb0e8cc7', 1, 0), ('b', 100, '', 1, 0), ('c', 300, '../../x', 1, 0), ('7', 300, '/etc/passwd', 1, 0), ('d', 300, 'a/b/c/d/e', 1, 0), ('e', 300, 'ab//cd', 2, 1);

CREATE TABLE item (item_pid, album_pid);
CREATE TABLE album (album_pid, album);
CREATE TABLE item_extra (item_pid, title TEXT GENERATED ALWAYS AS ('g') VIRTUAL, location);
CREATE VIEW item_stats AS SELECT 1 AS item_pid;
INSERT INTO item VALUES ('1', 2.5), (1, NULL), (x'01', 'a');
INSERT INTO album VALUES (2, x'ff00fe'), (2.5, 'half');
INSERT INTO item_extra (item_pid, location) VALUES (1, '../x'), (1, 'iTunes_Control/Music/F00/a:b');
CREATE TABLE container (container_pid, name); INSERT INTO container VALUES (1, 'L'), (1, 'L2');
CREATE TABLE container_items (container_pid, item_pid_data); INSERT INTO container_items VALUES (1, x'01000000000000000100');

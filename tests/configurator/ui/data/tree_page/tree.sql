-- The mask's tree events: TREE writes the door's tree into the session, CFG_TREE (a tree
-- click) attaches to the clicked node by its handle.
INSERT INTO events VALUES
  ('CFGMASK', 'TREE', 1, 'SCRIPT', 'TREE_SHOW'),
  ('CFGMASK', 'CFG_TREE', 1, 'SCRIPT', 'TREE_CLICK');
-- The tree's markup and the click's report, read from the session as they are stored.
INSERT INTO maskvars VALUES ('CFGMASK', 'TREE_MARKUP', '', 'raw', 'TREE_MARKUP', '', '', ''),
  ('CFGMASK', 'TREE_CLICKED', '', 'raw', 'TREE_CLICKED', '', '', '');

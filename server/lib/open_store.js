'use strict';

// Opens the store the command line chose (see options.js).

const { ChatStore } = require('./chat_store');
const { withoutPassword } = require('./without_password');

// The store, with an `announcement`: the line that says where the history is.
async function openStore(store) {
  let opened;
  let where;
  if (store.kind === 'memory') {
    opened = new ChatStore();
    where = 'memory only (--memory): it ends with the process';
  } else if (store.kind === 'postgres') {
    const { PostgresStore } = require('./postgres_store');
    opened = await PostgresStore.open(store.url);
    where = `PostgreSQL ${withoutPassword(store.url, 'postgres')}`;
  } else {
    const { SqliteStore } = require('./sqlite_store');
    opened = new SqliteStore(store.file);
    where = store.file;
  }
  opened.announcement = `history in ${where}`;
  return opened;
}

module.exports = { openStore };

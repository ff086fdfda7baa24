'use strict';

// The chat on top of a socket.io server: names, channels of items, paging,
// edits and deletions. Clients send items as record text (see record_text.js);
// the server sends items as objects {itemIndex, userName, channel, type,
// content}, a picture's content as binary.
//
// Nothing a client sends is trusted: an event with a wrong argument, from a
// connection without a confirmed name, or with a malformed or oversized
// record is dropped without an answer, and the author of an item is always
// the confirmed name of the connection that sent it.
//
// The store may answer later (PostgreSQL does), so every event, and every
// disconnection, is handled in one queue in the order they arrived: an item
// is numbered, stored and sent before the next event is looked at, as if the
// store answered at once.
//
// With `limits` (the command line's options), each connection's items and
// typing notices are held to their rates and each address to a number of
// connections (rate_limits.js); without, nothing is limited.
// With `cluster` (redis_cluster.js) the server is one of several processes
// sharing the chat: broadcasts reach every process, and the names held on
// the others count as held (the list sent to a newly named connection, a
// claim of a name held elsewhere, whether a name's last connection ended).

const { parseRecord, isName } = require('./record_text');
const { ChatStore } = require('./chat_store');
const { refuseReservedEvents } = require('./reserved_events');
const { readProof, judgeClaim } = require('./name_claims');
const { connectedSockets } = require('./socket_io_server');
const { limitEvents, ConnectionCap } = require('./rate_limits');

// The client confirms pictures it receives; the server needs nothing from
// the answer, it only asks for one as clients expect.
function ignoreAcknowledgement() {}

function attachChat(io, {
  store = new ChatStore(), log = (line) => process.stdout.write(`${line}\n`), limits = null, cluster = null,
} = {}) {
  const cap = limits ? new ConnectionCap(limits.connectionsPerAddress, { log }) : null;
  const names = new Map(); // socket id -> confirmed name
  let queue = Promise.resolve();
  // Runs work(), which may be async, after everything queued before it; a
  // failure is logged and the queue goes on.
  const inTurn = (work) => {
    queue = queue.then(work).catch((error) => log(`failed: ${error.name}`));
  };

  // The names held on other processes, asked for once per event that needs them.
  const namesElsewhere = async () => (cluster ? cluster.namesElsewhere() : []);
  const namesOnline = (elsewhere) => [...new Set([...names.values(), ...elsewhere])];
  const heldByAnother = (socket, name, elsewhere) => elsewhere.includes(name)
    || [...names].some(([id, held]) => id !== socket.id && held === name);

  function sendPicture(socket, event, item) {
    socket.emit(event, item, ignoreAcknowledgement);
  }

  // socket.io cannot ask for acknowledgements on a broadcast.
  function sendPictureHere(item) {
    for (const peer of connectedSockets(io)) sendPicture(peer, 'image', item);
  }
  if (cluster) cluster.onPicture(sendPictureHere);

  // Pictures first, then the text items as one array: the array closes the
  // page, so when it arrives the client has the whole page and can ask for
  // the next older one.
  function sendPage(socket, items) {
    for (const item of items) {
      if (item.type === 'i') sendPicture(socket, 'backlogImage', item);
    }
    socket.emit('backlogFill', items.filter((item) => item.type === 't'));
  }

  io.on('connection', (socket) => {
    if (cap && !cap.admit(socket)) return;
    log(`connected ${socket.id}`);
    let name = null;

    refuseReservedEvents(socket);
    if (limits) limitEvents(socket, limits, { log });

    // Registers a handler for an event whose first argument is a string;
    // anything else (other types, acknowledgement requests) is left alone
    // and never answered. Further arguments reach the handler, which ignores
    // what it does not know (a name claim reads its proof there).
    const on = (event, handler, { needsName = true } = {}) => {
      socket.on(event, (argument, ...more) => {
        if (typeof argument !== 'string') return;
        inTurn(async () => {
          if (needsName && name === null) return;
          try {
            await handler(argument, ...more);
          } catch (error) {
            log(`failed on ${event} from ${socket.id}: ${error.name}`);
          }
        });
      });
    };
    const record = (text, type) => {
      const parsed = parseRecord(text, name);
      return parsed && (type === undefined || parsed.type === type) ? parsed : null;
    };

    // A claim may carry a proof of key (name_claims.js) as its second
    // argument; a refused claim is answered and changes nothing.
    on('usernameSet', async (newName, proofArgument) => {
      if (!isName(newName)) return;
      const verdict = judgeClaim({
        name: newName,
        sid: socket.conn.id,
        proof: readProof(proofArgument),
        boundKey: await store.getBinding(newName),
        heldByAnother: heldByAnother(socket, newName, await namesElsewhere()),
      });
      if (verdict.refuse) {
        socket.emit('usernameRefused', { name: newName, reason: verdict.refuse });
        return;
      }
      // Another process may have bound the name in the meantime: the
      // store keeps the first key.
      if (verdict.bind && (await store.bind(newName, verdict.bind)) !== verdict.bind) {
        socket.emit('usernameRefused', { name: newName, reason: 'bad proof' });
        return;
      }
      await takeName(newName);
    }, { needsName: false });

    async function takeName(newName) {
      const first = name === null;
      const old = name;
      name = newName;
      names.set(socket.id, name);
      if (cluster) socket.data.name = name;
      const elsewhere = await namesElsewhere();
      const heldByOthers = (held) => heldByAnother(socket, held, elsewhere);
      socket.emit('usernameSend', name);
      // The full list only once: clients add a list to the names they hold,
      // so a renamed client is told about its own change like everyone else.
      if (first) {
        socket.emit('userListSend', namesOnline(elsewhere));
      } else if (old !== name) {
        if (!heldByOthers(old)) socket.emit('userLeave', old);
        socket.emit('userJoin', name);
      }
      if (old !== name) {
        if (old !== null && !heldByOthers(old)) socket.broadcast.emit('userLeave', old);
        if (!heldByOthers(name)) socket.broadcast.emit('userJoin', name);
      }
      // A renamed connection already has the backlog; sending it again would
      // only repeat items.
      if (first) {
        for (const channel of await store.channelNames()) {
          const items = await store.page(channel);
          if (items.length > 0) sendPage(socket, items);
        }
      }
    }

    on('chatMessage', async (text) => {
      const message = record(text, 't');
      if (!message) return;
      io.emit('chatMessage', await store.add(message.channel, name, 't', message.content));
    });

    on('image', async (text) => {
      const picture = record(text, 'i');
      if (!picture) return;
      const item = await store.add(picture.channel, name, 'i', picture.content);
      sendPictureHere(item);
      if (cluster) cluster.sendPicture(item);
    });

    on('userTyping', (text) => {
      const typing = record(text, 't');
      if (!typing) return;
      socket.broadcast.emit('userTyping', { itemIndex: -1, userName: name, channel: typing.channel, type: 't', content: 't' });
    });

    on('messageRequest', async (text) => {
      const request = record(text, 'r');
      if (!request) return;
      sendPage(socket, await store.page(request.channel, request.itemIndex));
    });

    on('edit', async (text) => {
      const edit = record(text, 't');
      if (!edit) return;
      const item = await store.find(edit.channel, edit.itemIndex);
      if (!item || item.userName !== name || item.type !== 't') return;
      const edited = await store.replaceContent(edit.channel, edit.itemIndex, edit.content);
      if (edited) io.emit('edit', edited);
    });

    // The record only names the item; its type and content are not looked at.
    on('delete', async (text) => {
      const target = record(text);
      if (!target) return;
      const item = await store.find(target.channel, target.itemIndex);
      if (!item || item.userName !== name) return;
      if (!(await store.remove(item.channel, item.itemIndex))) return;
      io.emit('delete', { itemIndex: item.itemIndex, userName: item.userName, channel: item.channel, type: item.type });
    });

    socket.on('error', (error) => log(`error on ${socket.id}: ${error && error.name}`));

    socket.on('disconnect', (reason) => inTurn(async () => {
      log(`disconnected ${socket.id} (${reason})`);
      if (name === null) return;
      names.delete(socket.id);
      if (!heldByAnother(socket, name, await namesElsewhere())) socket.broadcast.emit('userLeave', name);
      name = null;
    }));
  });

  return { store };
}

module.exports = { attachChat };

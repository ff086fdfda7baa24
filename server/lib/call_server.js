'use strict';

// The voice call's signalling on top of a socket.io server (a server of its
// own, on the call port). Every connection is a participant: it gets the next
// id (from 1, never given out twice while the server runs) and one
// "serverResponse" with the text {"id":<its id>,"ids":[<everyone already in
// the call, in the order they joined>]}. From then on the server only passes
// messages between participants, who set up their WebRTC connections with
// one another:
//
//   "offer"      {"id": <to>, "fromID": <sender>, "sdp": "<SDP>"}
//   "answer"     {"id": <to>, "fromID": <sender>, "sdp": "<SDP>"}
//   "candidate"  {"id": <to>, "fromID": <sender>,
//                 "candidate": {"candidate": "<text>", "sdpMid": "<text>", "sdpMlineIndex": <n>}}
//
// Each goes, as the same event with one compact JSON text, to the participant
// "id" names and no one else. "fromID" is always the id of the connection
// that sent the message: whatever the client wrote there (another id,
// nothing, something that is no number) is replaced, in its place among the
// keys, or added at the end when missing. Every other field is passed on as
// it came. There is no leave message: a participant is forgotten when its
// connection ends, and messages for it are dropped from then on.
// With `limits`, an address holds at most limits.connectionsPerAddress
// connections (rate_limits.js); one more is disconnected at once and gets
// no id.
//
// Nothing a client sends is trusted. A message is dropped without an answer,
// and the connection kept, when it has not exactly one argument, the
// argument is no text, is longer than MAX_SIGNAL_BYTES of UTF-8, is no JSON
// object (JSON.parse only, never evaluated), its "id" is no integer or names
// nobody in the call or the sender itself, an offer's or answer's "sdp" is no
// text, or a candidate's "candidate" is no object holding a text
// "candidate", a text or null "sdpMid" (or none) and a whole number from 0
// as "sdpMlineIndex" (or none).

const { refuseReservedEvents } = require('./reserved_events');
const { ConnectionCap } = require('./rate_limits');

// An SDP for audio and video is a few KB; 64 KiB leaves ample room.
const MAX_SIGNAL_BYTES = 64 * 1024;
// socket.io's own limit on one WebSocket message on the call server. A
// message between MAX_SIGNAL_BYTES and this is dropped like any malformed
// one; socket.io ends a connection that sends more.
const MAX_CALL_FRAME_BYTES = 1024 * 1024;

const SIGNAL_EVENTS = ['offer', 'answer', 'candidate'];

const isObject = (value) => typeof value === 'object' && value !== null && !Array.isArray(value);
const isAbsent = (object, key) => !Object.hasOwn(object, key);

function validCandidate(candidate) {
  if (!isObject(candidate) || typeof candidate.candidate !== 'string') return false;
  const mid = candidate.sdpMid;
  if (!(isAbsent(candidate, 'sdpMid') || mid === null || typeof mid === 'string')) return false;
  const index = candidate.sdpMlineIndex;
  return isAbsent(candidate, 'sdpMlineIndex') || (Number.isSafeInteger(index) && index >= 0);
}

// The message a client sent as `text` for `event`, as an object, or null when
// it is malformed. Who it is for and who sent it are checked by the caller.
function readSignal(event, text) {
  if (typeof text !== 'string') return null;
  // A UTF-8 text is never shorter in bytes than in UTF-16 code units.
  if (text.length > MAX_SIGNAL_BYTES || Buffer.byteLength(text, 'utf8') > MAX_SIGNAL_BYTES) return null;
  let message;
  try {
    message = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(message) || !Number.isSafeInteger(message.id)) return null;
  if (event === 'candidate') return validCandidate(message.candidate) ? message : null;
  return typeof message.sdp === 'string' ? message : null;
}

// With `cluster` (redis_cluster.js) the server is one of several processes:
// ids come from a counter they share, "ids" lists the participants of every
// process (in id order, which is the order they joined), and each
// participant listens in a room named after its id, so that a message
// reaches it on whichever process it is connected to.
const roomOf = (id) => `participant ${id}`;

function attachCalls(io, {
  log = (line) => process.stdout.write(`${line}\n`), limits = null, cluster = null,
} = {}) {
  const cap = limits ? new ConnectionCap(limits.connectionsPerAddress, { log }) : null;
  const participants = new Map(); // id -> socket, in the order they joined
  let lastId = 0;

  const deliver = (id, event, text) => {
    if (cluster) {
      io.to(roomOf(id)).emit(event, text);
      return;
    }
    const target = participants.get(id);
    if (target) target.emit(event, text);
  };

  function join(socket, id, ids) {
    socket.emit('serverResponse', JSON.stringify({ id, ids }));
    participants.set(id, socket);
    log(`call joined ${id}`);

    for (const event of SIGNAL_EVENTS) {
      // Rest parameters: an acknowledgement request or a second argument
      // makes a message malformed, as does a missing one.
      socket.on(event, (...args) => {
        if (args.length !== 1) return;
        try {
          const message = readSignal(event, args[0]);
          if (!message || message.id === id) return;
          deliver(message.id, event, JSON.stringify({ ...message, fromID: id }));
        } catch (error) {
          log(`call failed on ${event} from ${id}: ${error.name}`);
        }
      });
    }

    socket.on('disconnect', (reason) => {
      participants.delete(id);
      log(`call left ${id} (${reason})`);
    });
  }

  // The id comes first, and the participant is in its room before the
  // others are asked who is there: of two participants joining at once on
  // two processes, the later id then finds the earlier one.
  async function joinCluster(socket) {
    const id = await cluster.nextId();
    if (socket.disconnected) return;
    socket.data.participantId = id;
    socket.join(roomOf(id));
    const ids = (await cluster.participantIds()).filter((other) => other < id).sort((a, b) => a - b);
    if (socket.disconnected) return;
    join(socket, id, ids);
  }

  io.on('connection', (socket) => {
    if (cap && !cap.admit(socket)) return;
    refuseReservedEvents(socket);
    if (!cluster) {
      lastId += 1;
      join(socket, lastId, [...participants.keys()]);
      return;
    }
    joinCluster(socket).catch((error) => {
      log(`call refused a participant: ${error.message}`);
      socket.disconnect(true);
    });
  });

  return { participants };
}

module.exports = { attachCalls, MAX_SIGNAL_BYTES, MAX_CALL_FRAME_BYTES };

'use strict';

// Proof that a name claim comes from the holder of a key. A client may send,
// as the second argument of "usernameSet", {key, sig}: its Ed25519 public key
// (the raw 32 bytes, base64) and its signature over claimText(name, sid),
// where sid is the Engine.IO session id of the connection the claim is made
// on. The sid is in the signed text so that a proof seen on one connection
// proves nothing on any other.
//
// Only pure functions here: what is bound to what is the store's business.

const crypto = require('crypto');

const PURPOSE = 'varnel-hux name claim';
const KEY_BYTES = 32;
const SIGNATURE_BYTES = 64;
// DER prefix of an Ed25519 SubjectPublicKeyInfo; the raw key follows it.
const ED25519_SPKI_PREFIX = Buffer.from('302a300506032b6570032100', 'hex');

function claimText(name, sid) {
  return `${PURPOSE}\n${name}\n${sid}`;
}

// Strict base64 of exactly `bytes` bytes, or null.
function decodeBase64(text, bytes) {
  if (typeof text !== 'string' || text.length !== 4 * Math.ceil(bytes / 3)) return null;
  if (!/^[A-Za-z0-9+/]*={0,2}$/.test(text)) return null;
  const decoded = Buffer.from(text, 'base64');
  return decoded.length === bytes && decoded.toString('base64') === text ? decoded : null;
}

// The proof a claim carries: undefined when it carries none (any second
// argument that is not an object counts as none, as servers without
// bindings ignore it); null when it is an object but malformed.
function readProof(argument) {
  if (argument === undefined || argument === null || typeof argument !== 'object' || Array.isArray(argument)) {
    return undefined;
  }
  const key = decodeBase64(argument.key, KEY_BYTES);
  const sig = decodeBase64(argument.sig, SIGNATURE_BYTES);
  return key && sig ? { key: argument.key, keyBytes: key, sig } : null;
}

// Whether proof (from readProof) signs the claim of name on connection sid.
function verifyClaim(name, sid, proof) {
  if (!proof) return false;
  try {
    const publicKey = crypto.createPublicKey({
      key: Buffer.concat([ED25519_SPKI_PREFIX, proof.keyBytes]),
      format: 'der',
      type: 'spki',
    });
    return crypto.verify(null, Buffer.from(claimText(name, sid), 'utf8'), publicKey, proof.sig);
  } catch {
    return false;
  }
}

// The outcome of a claim: {accept, bind} or {refuse: reason}.
//   boundKey: the key the name is bound to, or undefined
//   heldByAnother: a live connection other than the claimant holds the name
function judgeClaim({ name, sid, proof, boundKey, heldByAnother }) {
  if (heldByAnother) return { refuse: 'taken' };
  if (proof === undefined) {
    return boundKey === undefined ? { accept: true } : { refuse: 'bad proof' };
  }
  // A proof that does not verify is refused also for a free name: the
  // client believes it holds a key, and a silent claim without one would
  // leave the name open to anyone.
  if (!verifyClaim(name, sid, proof)) return { refuse: 'bad proof' };
  if (boundKey === undefined) return { accept: true, bind: proof.key };
  return proof.key === boundKey ? { accept: true } : { refuse: 'bad proof' };
}

// Node's crypto as a client would use it: a fresh key pair and proofs made
// with it (for tests and test peers).
function makeIdentity() {
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ed25519');
  const raw = publicKey.export({ format: 'der', type: 'spki' }).subarray(ED25519_SPKI_PREFIX.length);
  return {
    key: raw.toString('base64'),
    prove(name, sid) {
      const sig = crypto.sign(null, Buffer.from(claimText(name, sid), 'utf8'), privateKey);
      return { key: raw.toString('base64'), sig: sig.toString('base64') };
    },
  };
}

module.exports = { claimText, readProof, verifyClaim, judgeClaim, makeIdentity, PURPOSE };

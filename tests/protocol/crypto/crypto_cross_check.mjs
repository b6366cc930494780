// Cross-checks the protocol cryptography against the noble implementations: keys,
// owner signatures, Ed25519 and ML-DSA-65 signatures, sealed blobs and the record
// chain made here must be accepted, opened and reproduced byte for byte by the
// C++ code (through its command-line tool), and its signatures accepted here.
// Usage: node crypto_cross_check.mjs PATH_TO_protocol_crypto_tool
import { execFileSync } from 'node:child_process';
import assert from 'node:assert/strict';
import { p256 } from '@noble/curves/nist.js';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256, sha512 } from '@noble/hashes/sha2.js';
import { bytesToHex as hex, hexToBytes, randomBytes, utf8ToBytes as utf8, concatBytes } from '@noble/hashes/utils.js';

const tool = process.argv[2];
if (!tool) throw new Error('usage: crypto_cross_check.mjs TOOL');
const run = (...args) => execFileSync(tool, args.map((a) => (a instanceof Uint8Array ? hex(a) : String(a))), {
  encoding: 'utf8',
  maxBuffer: 1 << 24,
}).trim();

const u64 = (n) => {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setBigUint64(0, BigInt(n));
  return out;
};
const flip = (bytes, i) => {
  const out = Uint8Array.from(bytes);
  out[i] ^= 1;
  return out;
};

let checks = 0;
function check(name, fn) {
  fn();
  checks++;
  console.log(`ok ${checks} ${name}`);
}

check('owner key and signature', () => {
  for (let round = 0; round < 4; round++) {
    const scalar = p256.utils.randomSecretKey();
    const message = randomBytes(round * 37);
    const publicKey = p256.getPublicKey(scalar, true);
    assert.equal(run('owner-public', scalar), hex(publicKey));
    const ours = run('sign-owner', scalar, message);
    // Both sides use RFC 6979 nonces and no low-S normalisation: the same DER bytes.
    assert.equal(ours, hex(p256.sign(message, scalar, { lowS: false, format: 'der' })));
    assert.ok(p256.verify(hexToBytes(ours), message, publicKey, { lowS: false, format: 'der' }));
    const theirs = p256.sign(message, scalar, { lowS: true, format: 'der' });
    assert.equal(run('verify-owner', publicKey, message, theirs), '1');
    assert.equal(run('verify-owner', publicKey, flip(message.length ? message : new Uint8Array(1), 0), theirs), '0');
  }
});

check('Ed25519', () => {
  const secret = ed25519.utils.randomSecretKey();
  const publicKey = ed25519.getPublicKey(secret);
  const message = randomBytes(88);
  const signature = ed25519.sign(message, secret);
  assert.equal(run('ed25519-public', secret), hex(publicKey));
  assert.equal(run('sign-ed25519', secret, message), hex(signature));
  assert.equal(run('verify-ed25519', publicKey, message, signature), '1');
  assert.equal(run('verify-ed25519', publicKey, flip(message, 5), signature), '0');
  assert.equal(run('verify-ed25519', publicKey, message, flip(signature, 40)), '0');
});

check('ML-DSA-65', () => {
  const seed = randomBytes(32);
  const { publicKey, secretKey } = ml_dsa65.keygen(seed);
  const [ourPublic, ourSecret] = run('mldsa-keygen', seed).split(' ');
  assert.equal(ourPublic, hex(publicKey));
  assert.equal(ourSecret, hex(secretKey));
  const message = randomBytes(103);
  assert.equal(run('verify-mldsa', publicKey, message, ml_dsa65.sign(message, secretKey)), '1');
  assert.equal(run('mldsa-sign-deterministic', secretKey, message),
    hex(ml_dsa65.sign(message, secretKey, { extraEntropy: false })));
  const ours = hexToBytes(run('mldsa-sign', secretKey, message));
  assert.ok(ml_dsa65.verify(ours, message, publicKey));
  assert.equal(run('verify-mldsa', publicKey, flip(message, 0), ours), '0');
  // A context string or the pre-hash form gives a signature that must not verify.
  const withContext = ml_dsa65.sign(message, secretKey, { context: utf8('ctx') });
  assert.equal(run('verify-mldsa', publicKey, message, withContext), '0');
  const prehashed = ml_dsa65.prehash(sha512).sign(message, secretKey);
  assert.equal(run('verify-mldsa', publicKey, message, prehashed), '0');
});

check('signed heads', () => {
  const edSecret = ed25519.utils.randomSecretKey();
  const edPublic = ed25519.getPublicKey(edSecret);
  const ml = ml_dsa65.keygen(randomBytes(32));
  const [first, seq, ts] = [5, 17, 1700000000999];
  const head = randomBytes(32);
  const root = randomBytes(32);
  const message = concatBytes(utf8('brannic.head.v2'), u64(first), u64(seq), u64(ts), head, root);
  const edSig = ed25519.sign(message, edSecret);
  const mlSig = ml_dsa65.sign(message, ml.secretKey);
  const verify = (keys, fields, sigs) => run('verify-head', ...keys, ...fields, ...sigs);
  assert.equal(verify([edPublic, ml.publicKey], [first, seq, ts, head, root], [edSig, mlSig]), '1');
  assert.equal(verify([edPublic, ml.publicKey], [first, seq + 1, ts, head, root], [edSig, mlSig]), '0');
  assert.equal(verify([edPublic, ml.publicKey], [first, seq, ts, head, root], [edSig, flip(mlSig, 100)]), '0');
  const otherMl = ml_dsa65.sign(concatBytes(message, Uint8Array.of(0)), ml.secretKey);
  assert.equal(verify([edPublic, ml.publicKey], [first, seq, ts, head, root], [edSig, otherMl]), '0');
});

check('pairing values', () => {
  const edKey = randomBytes(32);
  const mlKey = randomBytes(1952);
  const coreId = randomBytes(32);
  const device = randomBytes(32);
  const nonce = randomBytes(24);
  const owner = p256.getPublicKey(p256.utils.randomSecretKey(), true);
  const keysHash = sha256(concatBytes(utf8('brannic.head-keys.v1'), u64(32), edKey, u64(1952), mlKey));
  assert.equal(run('head-keys-hash', edKey, mlKey), hex(keysHash));
  assert.equal(run('pair-transcript', nonce, coreId, edKey, mlKey, device),
    hex(concatBytes(utf8('brannic.pair.v2'), nonce, coreId, keysHash, device)));
  const digest = sha256(concatBytes(utf8('brannic.confirm.v2'), coreId, keysHash, owner));
  const code = String(new DataView(digest.buffer).getUint32(0) % 1000000).padStart(6, '0');
  assert.equal(run('confirmation-code', coreId, edKey, mlKey, owner), code);
});

function sealHere(epochPublic, ephemeralSecret, nonce, plaintext) {
  const ephemeralPublic = x25519.getPublicKey(ephemeralSecret);
  const shared = x25519.getSharedSecret(ephemeralSecret, epochPublic);
  const key = hkdf(sha256, shared, concatBytes(ephemeralPublic, epochPublic), utf8('brannic.seal.v1'), 32);
  return concatBytes(ephemeralPublic, nonce, xchacha20poly1305(key, nonce, ephemeralPublic).encrypt(plaintext));
}

check('sealed payloads', () => {
  const epochSecret = x25519.utils.randomSecretKey();
  const epochPublic = x25519.getPublicKey(epochSecret);
  assert.equal(run('epoch-public', epochSecret), hex(epochPublic));
  for (const size of [0, 1, 1024]) {
    const plaintext = randomBytes(size);
    const ephemeral = x25519.utils.randomSecretKey();
    const nonce = randomBytes(24);
    const blob = sealHere(epochPublic, ephemeral, nonce, plaintext);
    assert.equal(run('open-sealed', epochSecret, blob), `plaintext ${hex(plaintext)}`.trim());
    assert.equal(run('seal', epochPublic, ephemeral, nonce, plaintext), hex(blob));
    assert.equal(run('open-sealed', epochSecret, flip(blob, blob.length - 1)), 'Undecryptable');
  }
  assert.equal(run('open-sealed', epochSecret, new Uint8Array(55)), 'Malformed');
});

check('record chain', () => {
  let head = new Uint8Array(32);
  const events = [];
  const args = [];
  for (let seq = 0; seq < 6; seq++) {
    const ts = 1700000000000 + seq;
    const kind = 1 + (seq % 10);
    const payload = randomBytes(seq * 11);
    const eventBytes = concatBytes(utf8('brannic.event.v1'), u64(seq), u64(ts), Uint8Array.of(kind),
      u64(payload.length), payload);
    head = sha256(concatBytes(utf8('brannic.chain.v1'), head, eventBytes));
    events.push(head);
    args.push(`${seq}:${ts}:${kind}:${hex(payload)}`);
  }
  assert.equal(run('chain', 3, events[3], ...args), 'Matched');
  assert.equal(run('chain', 5, events[5], ...args), 'Matched');
  assert.equal(run('chain', 5, events[4], ...args), 'Unmatched 5');
  assert.equal(run('chain', 2, events[2], ...args.slice(1)), 'Gap 0 1');
});

console.log(`all ${checks} cross-checks passed`);

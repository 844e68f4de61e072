#!/usr/bin/python3
"""An independent implementation of the client's key blob and message envelope, on python3-cryptography.

Reads a JSON list of operations on stdin and writes a JSON list of answers on stdout; a failing
operation answers {"error": "..."} so the caller can tell which step went wrong.
"""
import base64
import json
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.pbkdf2 import PBKDF2HMAC

PREFIX = "e2e:v1:"


def b64(data):
    return base64.b64encode(data).decode("ascii")


def unb64(text):
    return base64.b64decode(text.encode("ascii"), validate=True)


def password_key(password, salt):
    kdf = PBKDF2HMAC(algorithm=hashes.SHA256(), length=32, salt=salt, iterations=200000)
    return kdf.derive(password.encode("utf-8"))


def spki_of(private_key):
    der = private_key.public_key().public_bytes(
        serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)
    return b64(der)


def pkcs8_of(private_key):
    return private_key.private_bytes(
        serialization.Encoding.DER, serialization.PrivateFormat.PKCS8, serialization.NoEncryption())


def load_private(pkcs8_b64):
    return serialization.load_der_private_key(unb64(pkcs8_b64), password=None)


def shared_secret(private_key, peer_spki_b64):
    peer = serialization.load_der_public_key(unb64(peer_spki_b64))
    return private_key.exchange(ec.ECDH(), peer)


def op_generate(_req):
    key = ec.generate_private_key(ec.SECP256R1())
    return {"pkcs8": b64(pkcs8_of(key)), "spki": spki_of(key)}


def op_wrap(req):
    key = load_private(req["pkcs8"])
    salt, iv = os.urandom(16), os.urandom(12)
    sealed = AESGCM(password_key(req["password"], salt)).encrypt(iv, pkcs8_of(key), None)
    return {"blob": b64(salt + iv + sealed)}


def op_unwrap(req):
    blob = unb64(req["blob"])
    salt, iv, sealed = blob[:16], blob[16:28], blob[28:]
    pkcs8 = AESGCM(password_key(req["password"], salt)).decrypt(iv, sealed, None)
    key = serialization.load_der_private_key(pkcs8, password=None)
    if not isinstance(key.curve, ec.SECP256R1):
        raise ValueError("not a P-256 key")
    return {"spki": spki_of(key), "pkcs8": b64(pkcs8_of(key))}


def op_seal(req):
    key = shared_secret(load_private(req["pkcs8"]), req["peerSpki"])
    iv = os.urandom(12)
    sealed = AESGCM(key).encrypt(iv, req["text"].encode("utf-8"), None)
    return {"envelope": PREFIX + b64(iv + sealed)}


def op_open(req):
    key = shared_secret(load_private(req["pkcs8"]), req["peerSpki"])
    envelope = req["envelope"]
    if not envelope.startswith(PREFIX):
        raise ValueError("not an envelope")
    raw = unb64(envelope[len(PREFIX):])
    plain = AESGCM(key).decrypt(raw[:12], raw[12:], None)
    return {"text": plain.decode("utf-8")}


OPS = {"generate": op_generate, "wrap": op_wrap, "unwrap": op_unwrap, "seal": op_seal, "open": op_open}


def main():
    answers = []
    for req in json.load(sys.stdin):
        try:
            answers.append(OPS[req["op"]](req))
        except InvalidTag:
            answers.append({"error": "InvalidTag"})
        except Exception as exc:  # noqa: BLE001 - reported back to the caller as data
            answers.append({"error": f"{type(exc).__name__}: {exc}"})
    json.dump(answers, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()

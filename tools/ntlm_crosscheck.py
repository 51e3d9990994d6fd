#!/usr/bin/python3
"""Computes NTLMv1 values with python3-ntlm-auth, as an independent reference
for the NTLM tests of vezororod/wnetwork.

Reads lines of four hex fields: user, password, workstation (all UTF-8, "-"
for an empty text) and the 8-byte server challenge. Writes one line per input with six hex fields:
LM response, NT response, user and workstation as UTF-16LE, LM hash, NT hash ("-" for an empty value).

The NT hash needs MD4, which OpenSSL 3 keeps in its legacy provider; when
hashlib cannot make MD4, the script starts itself again with an OpenSSL
configuration that loads that provider.
"""
import binascii
import hashlib
import os
import sys
import tempfile

LEGACY_CONFIG = """openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
default = default_sect
legacy = legacy_sect
[default_sect]
activate = 1
[legacy_sect]
activate = 1
"""


def ensure_md4():
    try:
        hashlib.new("md4", b"")
        return
    except ValueError:
        pass
    if os.environ.get("ZORVEX_NTLM_CROSSCHECK_REEXEC"):
        sys.exit("MD4 is not available even with OpenSSL's legacy provider")
    fd, path = tempfile.mkstemp(suffix=".cnf")
    with os.fdopen(fd, "w") as f:
        f.write(LEGACY_CONFIG)
    env = dict(os.environ, OPENSSL_CONF=path, ZORVEX_NTLM_CROSSCHECK_REEXEC=path)
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


def main():
    ensure_md4()
    leftover = os.environ.get("ZORVEX_NTLM_CROSSCHECK_REEXEC")
    if leftover:
        os.unlink(leftover)
    from ntlm_auth import compute_hash
    from ntlm_auth.compute_response import ComputeResponse

    for line in sys.stdin:
        fields = line.split()
        if len(fields) != 4:
            continue
        user, password, workstation = (
            "" if f == "-" else binascii.unhexlify(f).decode("utf-8") for f in fields[:3])
        challenge = binascii.unhexlify(fields[3])
        lm = ComputeResponse._get_LMv1_response(password, challenge)
        nt, _ = ComputeResponse._get_NTLMv1_response(password, challenge)
        out = [lm, nt, user.encode("utf-16-le"), workstation.encode("utf-16-le"),
               compute_hash._lmowfv1(password), compute_hash._ntowfv1(password)]
        print(" ".join(binascii.hexlify(v).decode() if v else "-" for v in out))


if __name__ == "__main__":
    main()

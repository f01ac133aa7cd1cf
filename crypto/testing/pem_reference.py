"""A small reference for privacy-enhanced messages (RFC 1421 to 1424) with
pycryptodome and pyasn1, to check the toolkit's reader and writer against.

  pem_reference.py write TYPE TEXT KEY CERT [ISSUER...] [--to CERT...]
      prints a MIC-ONLY, MIC-CLEAR or ENCRYPTED message over the file TEXT
      (canonical text), signed with KEY (PEM) as the originator CERT (DER).
  pem_reference.py crl CRL... [--certs CERT...]
      prints a CRL message carrying the DER CRLs and certificates.
  pem_reference.py read MESSAGE [KEY CERT]
      prints "TYPE VERIFIED HEXTEXT": the process type, whether the MIC
      verified with the originator's certificate, and the text; KEY and CERT
      open an ENCRYPTED message addressed to CERT.
"""
import base64
import sys

from Cryptodome.Cipher import DES, PKCS1_v1_5
from Cryptodome.Hash import MD2, MD5
from Cryptodome.PublicKey import RSA
from Cryptodome.Random import get_random_bytes
from Cryptodome.Signature import pkcs1_15
from pyasn1.codec.der import decoder, encoder

BEGIN = "-----BEGIN PRIVACY-ENHANCED MESSAGE-----"
END = "-----END PRIVACY-ENHANCED MESSAGE-----"


def issuer_serial(cert_der):
    cert, _ = decoder.decode(cert_der)
    tbs = cert[0]
    first = 1 if tbs[0].tagSet != tbs[1].tagSet and len(tbs) > 7 else 0
    serial = int(tbs[first])
    return encoder.encode(tbs[first + 2]), serial


def serial_hex(serial):
    text = "%X" % serial
    return text if len(text) % 2 == 0 else "0" + text


def field(name, value=None, b64=None):
    lines = [name if value is None else name + " " + value]
    if b64 is not None:
        text = base64.b64encode(b64).decode()
        lines += [" " + text[i:i + 64] for i in range(0, len(text), 64)]
    return lines


def pad(data):
    n = 8 - len(data) % 8
    return data + bytes([n]) * n


def unpad(data):
    n = data[-1]
    if not 1 <= n <= 8 or data[-n:] != bytes([n]) * n:
        raise ValueError("bad padding")
    return data[:-n]


def write(kind, text, key, cert, issuers, recipients):
    signer = RSA.import_key(key)
    mic = pkcs1_15.new(signer).sign(MD5.new(text))
    header = []
    if kind == "ENCRYPTED":
        dek, iv = get_random_bytes(8), get_random_bytes(8)
        header += field("DEK-Info:", "DES-CBC," + iv.hex().upper())
        mic = DES.new(dek, DES.MODE_CBC, iv).encrypt(pad(mic))
    header += field("Originator-Certificate:", b64=cert)
    for issuer in issuers:
        header += field("Issuer-Certificate:", b64=issuer)
    header += field("MIC-Info:", "RSA-MD5,RSA,", b64=mic)
    for recipient in recipients:
        name, serial = issuer_serial(recipient)
        header += ["Recipient-ID-Asymmetric:", " " + base64.b64encode(name).decode() + ",", " " + serial_hex(serial)]
        wrapped = PKCS1_v1_5.new(RSA.import_key(recipient)).encrypt(dek)
        header += field("Key-Info:", "RSA,", b64=wrapped)
    if kind == "MIC-CLEAR":
        body = text.decode("latin-1").split("\r\n")[:-1]
        body = ["- " + line if line.startswith("-") else line for line in body]
    else:
        data = DES.new(dek, DES.MODE_CBC, iv).encrypt(pad(text)) if kind == "ENCRYPTED" else text
        encoded = base64.b64encode(data).decode()
        body = [encoded[i:i + 64] for i in range(0, len(encoded), 64)]
    lines = [BEGIN, "Proc-Type: 4," + kind, "Content-Domain: RFC822"] + header + [""] + body + [END]
    return "\n".join(lines) + "\n"


def write_crl(crls, certs):
    header = []
    for crl in crls:
        header += field("CRL:", b64=crl)
    for cert in certs:
        header += field("Issuer-Certificate:", b64=cert)
    return "\n".join([BEGIN, "Proc-Type: 4,CRL"] + header + [END]) + "\n"


def parse(message):
    lines = message.replace("\r", "").split("\n")
    assert lines[0] == BEGIN
    kind = lines[1].split(",", 1)[1].strip()
    i = 2 if kind == "CRL" else 3
    fields = []
    while i < len(lines) and lines[i] != "" and lines[i] != END:
        if lines[i][0] in " \t":
            fields[-1][1] += lines[i].strip()
        else:
            name, value = lines[i].split(":", 1)
            fields.append([name + ":", value.strip()])
        i += 1
    body = []
    for line in lines[i + 1:]:
        if line == END:
            break
        body.append(line)
    return kind, [(n, v.replace(" ", "")) for n, v in fields], body


def read(message, key, cert):
    kind, fields, body = parse(message)
    values = dict(fields)
    originator = RSA.import_key(base64.b64decode(values["Originator-Certificate:"]))
    digest_name, _, mic = values["MIC-Info:"].split(",")
    mic = base64.b64decode(mic)
    if kind == "MIC-CLEAR":
        text = "".join((line[2:] if line.startswith("- ") else line) + "\r\n" for line in body).encode("latin-1")
    else:
        text = base64.b64decode("".join(body))
    if kind == "ENCRYPTED":
        iv = bytes.fromhex(values["DEK-Info:"].split(",")[1])
        name, serial = issuer_serial(cert)
        dek = None
        for n, (fname, value) in enumerate(fields):
            if fname == "Recipient-ID-Asymmetric:":
                rname, rserial = value.split(",")
                if base64.b64decode(rname) == name and int(rserial, 16) == serial:
                    wrapped = base64.b64decode(fields[n + 1][1].split(",")[1])
                    dek = PKCS1_v1_5.new(RSA.import_key(key)).decrypt(wrapped, None)
        mic = unpad(DES.new(dek, DES.MODE_CBC, iv).decrypt(mic))
        text = unpad(DES.new(dek, DES.MODE_CBC, iv).decrypt(text))
    digest = (MD2 if digest_name == "RSA-MD2" else MD5).new(text)
    try:
        pkcs1_15.new(originator).verify(digest, mic)
        verified = "yes"
    except ValueError:
        verified = "no"
    return "%s %s %s" % (kind, verified, text.hex())


def main(args):
    if args[0] == "write":
        kind, text, key, cert = args[1], open(args[2], "rb").read(), open(args[3]).read(), open(args[4], "rb").read()
        rest = args[5:]
        to = rest.index("--to") if "--to" in rest else len(rest)
        issuers = [open(f, "rb").read() for f in rest[:to]]
        recipients = [open(f, "rb").read() for f in rest[to + 1:]]
        sys.stdout.write(write(kind, text, key, cert, issuers, recipients))
    elif args[0] == "crl":
        at = args.index("--certs") if "--certs" in args else len(args)
        crls = [open(f, "rb").read() for f in args[1:at]]
        certs = [open(f, "rb").read() for f in args[at + 1:]]
        sys.stdout.write(write_crl(crls, certs))
    elif args[0] == "read":
        key = open(args[2]).read() if len(args) > 2 else None
        cert = open(args[3], "rb").read() if len(args) > 3 else None
        print(read(open(args[1]).read(), key, cert))


main(sys.argv[1:])

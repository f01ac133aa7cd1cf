#!/bin/sh
# Makes the certificates of the SSL tests in the current directory, with
# the openssl command: 1024-bit RSA keys, MD5 signatures, X.509 v1.
#
#   root          the trusted root (root.cer is what SSL_ROOT_FILE names)
#   inter         an issuing CA under the root
#   old_inter     an issuing CA under the root that expired in 2020
#   new_inter     an issuing CA under the root valid only from 2040 on
#   stranger      a root nobody trusts
#   good          localhost, issued by the root
#   via_inter     localhost, issued by inter
#   via_old       localhost, issued by old_inter
#   via_new       localhost, issued by new_inter
#   revoked       localhost, issued by the root and listed in its CRL
#   expired       localhost, valid in January 2020 only
#   pending       localhost, valid from 2045 on
#   other         other.example, issued by the root
#   long          a host name of 63 a's, issued by the root
#   local_last    two common names, evil.example then localhost, by the root
#   evil_last     two common names, localhost then evil.example, by the root
#   lost          localhost, issued by the stranger
#   client        a user's own certificate, issued by the root
#   wordy         wordy.example with two names of 60 letters, issued by the root
#
# For each certificate NAME: NAME.key (PEM), NAME.cer (DER) and NAME.txt
# (one base64 block). ca/ holds inter and old_inter as the store reads
# them, later/ new_inter, crl/ the CRLs of root, inter and old_inter (NAME_crl.der, base64
# blocks; the root's lists revoked).
set -e
umask 022
printf '[req]\ndistinguished_name = dn\nstring_mask = nombstr\n[dn]\n' > req.cnf

ca_config() {
  printf '[ca]\ndefault_ca = d\n[d]\ndatabase = %s.index\nnew_certs_dir = .\nserial = %s.serial\n' "$1" "$1" > "$1.cnf"
  printf 'default_md = md5\ndefault_crl_days = 30\nunique_subject = no\npolicy = p\npreserve = yes\nstring_mask = nombstr\n' >> "$1.cnf"
  printf 'certificate = %s.pem\nprivate_key = %s.key\n[p]\ncountryName = optional\n' "$1" "$1" >> "$1.cnf"
  printf 'organizationName = optional\ncommonName = supplied\n' >> "$1.cnf"
  : > "$1.index"
  echo 1000 > "$1.serial"
}

request() {
  openssl genrsa -out "$1.key" 1024 2>/dev/null
  openssl req -config req.cnf -new -key "$1.key" -subj "$2" -out "$1.csr"
}

export_cert() {
  openssl x509 -in "$1.pem" -out "$1.txt"
  openssl x509 -in "$1.pem" -outform DER -out "$1.cer"
}

root() {
  request "$1" "$2"
  openssl x509 -req -in "$1.csr" -signkey "$1.key" -md5 -days 3650 -set_serial 1 -out "$1.pem" 2>/dev/null
  export_cert "$1"
  ca_config "$1"
}

# issue NAME CA SUBJECT [START END]
issue() {
  request "$1" "$3"
  if [ -n "$4" ]; then dates="-startdate $4 -enddate $5"; else dates="-days 365"; fi
  openssl ca -batch -config "$2.cnf" -in "$1.csr" $dates -out "$1.pem" 2>/dev/null
  export_cert "$1"
}

root root "/C=US/O=Ostrel Test/CN=Test Root"
root stranger "/C=US/O=Nobody/CN=Stranger Root"
issue inter root "/C=US/O=Ostrel Test/CN=Test Issuing CA"
ca_config inter
issue old_inter root "/C=US/O=Ostrel Test/CN=Old Issuing CA" 200101000000Z 200201000000Z
ca_config old_inter
issue good root "/C=US/O=Ostrel Test/CN=localhost"
issue via_inter inter "/C=US/O=Ostrel Test/CN=localhost"
issue via_old old_inter "/C=US/O=Ostrel Test/CN=localhost"
issue revoked root "/C=US/O=Ostrel Test/CN=localhost"
issue expired root "/C=US/O=Ostrel Test/CN=localhost" 200101000000Z 200201000000Z
issue pending root "/C=US/O=Ostrel Test/CN=localhost" 450101000000Z 460101000000Z
issue other root "/C=US/O=Ostrel Test/CN=other.example"
issue long root "/C=US/O=Ostrel Test/CN=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
issue local_last root "/C=US/O=Ostrel Test/CN=evil.example/CN=localhost"
issue evil_last root "/C=US/O=Ostrel Test/CN=localhost/CN=evil.example"
issue lost stranger "/C=US/O=Nobody/CN=localhost"
issue client root "/C=US/O=Ostrel Test/CN=Test User"
# Last of the root's, so that the serials above stay as they are.
issue new_inter root "/C=US/O=Ostrel Test/CN=New Issuing CA" 400101000000Z 410101000000Z
ca_config new_inter
issue via_new new_inter "/C=US/O=Ostrel Test/CN=localhost"
# Names longer than an error page shows whole.
issue wordy root "/C=US/O=$(printf 'a%.0s' $(seq 60))/O=$(printf 'b%.0s' $(seq 60))/CN=wordy.example"

openssl ca -config root.cnf -revoke revoked.pem 2>/dev/null
mkdir -p ca crl later
cp inter.txt ca/inter.der
cp old_inter.txt ca/old_inter.der
cp new_inter.txt later/new_inter.der
for ca in root inter old_inter; do
  openssl ca -config $ca.cnf -gencrl -out ${ca}_crl.pem 2>/dev/null
  sed 's/X509 CRL/CRL/' ${ca}_crl.pem > crl/${ca}_crl.der
done
openssl crl -in root_crl.pem -outform DER -out root_crl.cer
# The test server runs unprivileged and must read its key.
chmod 644 ./*.key

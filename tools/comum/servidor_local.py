"""What the local stand-ins share: TLS with a server certificate for localhost/127.0.0.1 issued by
the given CA (or by a throw-away CA made here whose certificate is written out for the client),
atomic file writes, and serving until SIGTERM/SIGINT. Imported by the stand-ins of tools/ only."""
import datetime
import ipaddress
import os
import signal
import ssl
import tempfile
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def _nome(texto):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, texto),
                      x509.NameAttribute(NameOID.COMMON_NAME, texto)])


def ca_nova(arquivo_saida):
    chave = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    inicio = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)
    cert = (x509.CertificateBuilder().subject_name(_nome("CA de teste de e-mail")).issuer_name(_nome("CA de teste de e-mail"))
            .public_key(chave.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(inicio).not_valid_after(inicio + datetime.timedelta(days=2))
            .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=False, key_encipherment=False, content_commitment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                         crl_sign=True, encipher_only=False, decipher_only=False), critical=True)
            .sign(chave, hashes.SHA256()))
    with open(arquivo_saida, "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    return cert, chave


def ca_de_arquivos(caminho_ca, caminho_chave):
    with open(caminho_ca, "rb") as f:
        ca = x509.load_pem_x509_certificate(f.read())
    with open(caminho_chave, "rb") as f:
        chave = serialization.load_pem_private_key(f.read(), password=None)
    return ca, chave


def certificado_servidor(ca, chave_ca, organizacao):
    chave = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    inicio = datetime.datetime.now(datetime.timezone.utc) - datetime.timedelta(hours=1)
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, organizacao),
                                     x509.NameAttribute(NameOID.COMMON_NAME, "localhost")]))
            .issuer_name(ca.subject).public_key(chave.public_key()).serial_number(x509.random_serial_number())
            .not_valid_before(inicio).not_valid_after(inicio + datetime.timedelta(days=30))
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.KeyUsage(digital_signature=True, key_encipherment=True, content_commitment=False,
                                         data_encipherment=False, key_agreement=False, key_cert_sign=False,
                                         crl_sign=False, encipher_only=False, decipher_only=False), critical=True)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
            .add_extension(x509.SubjectAlternativeName([x509.DNSName("localhost"),
                                                        x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]),
                           critical=False)
            .sign(chave_ca, hashes.SHA256()))
    return cert, chave


def contexto_servidor(cert, chave):
    """A TLS 1.2+ server context presenting `cert`."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.minimum_version = ssl.TLSVersion.TLSv1_2
    # load_cert_chain reads files only: the key passes through a private folder, encrypted with
    # a throw-away password, and is gone before the first connection.
    senha = os.urandom(24).hex().encode()
    with tempfile.TemporaryDirectory(prefix="standin-tls-") as pasta:
        arquivo = os.path.join(pasta, "servidor.pem")
        fd = os.open(arquivo, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(fd, "wb") as f:
            f.write(chave.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                        serialization.BestAvailableEncryption(senha)))
            f.write(cert.public_bytes(serialization.Encoding.PEM))
        ctx.load_cert_chain(arquivo, password=senha)
    return ctx


def contexto(opcoes, organizacao):
    """--ca/--ca-chave, or a new CA written to --ca-saida."""
    if opcoes.ca:
        ca, chave_ca = ca_de_arquivos(opcoes.ca, opcoes.ca_chave)
    else:
        ca, chave_ca = ca_nova(opcoes.ca_saida)
    return contexto_servidor(*certificado_servidor(ca, chave_ca, organizacao))


def gravar_atomico(arquivo, conteudo):
    """Writes the whole file or leaves the old one: readers never see half of it."""
    pasta = os.path.dirname(os.path.abspath(arquivo))
    fd, temp = tempfile.mkstemp(dir=pasta, prefix=".standin-")
    try:
        if isinstance(conteudo, bytes):
            with os.fdopen(fd, "wb") as f:
                f.write(conteudo)
        else:
            with os.fdopen(fd, "w", encoding="utf-8") as f:
                f.write(conteudo)
        os.replace(temp, arquivo)
    except BaseException:
        if os.path.exists(temp):
            os.unlink(temp)
        raise


def servir(servidor):
    """Serves until SIGTERM or SIGINT, then closes the socket."""
    def encerrar(*_):
        threading.Thread(target=servidor.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, encerrar)
    signal.signal(signal.SIGINT, encerrar)
    servidor.serve_forever()
    servidor.server_close()

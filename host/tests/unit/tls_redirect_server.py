"""An HTTPS server on loopback for the redirect tests: /same redirects to /final on itself, any other path to
the address given as the first argument. Prints "PORT CA_FILE" once it listens; runs until killed."""
import http.server
import os
import ssl
import subprocess
import sys
import tempfile

target = sys.argv[1]
folder = tempfile.mkdtemp(prefix="solmarek-tls-")
key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
               check=True, capture_output=True)


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == "/final":
            body = b"final"
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        port = self.server.server_address[1]
        self.send_response(302)
        self.send_header("Location", "https://127.0.0.1:%d/final" % port if self.path == "/same" else target)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], cert, flush=True)
server.serve_forever()

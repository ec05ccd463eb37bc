"""A small client of quarl-lsp for the tests: frames, a reader thread, answers by id and the
published diagnostics by URI."""
import json
import queue
import subprocess
import threading
import time


class Client:
    def __init__(self, server, **popen):
        self.proc = subprocess.Popen([server], stdin=subprocess.PIPE, stdout=subprocess.PIPE, **popen)
        self.answers = {}
        self.invalid = []  # the frames that were not valid UTF-8 JSON
        self.published = queue.Queue()
        self.cond = threading.Condition()
        self.next_id = 1
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        out = self.proc.stdout
        while True:
            length = None
            while True:
                line = out.readline()
                if not line:
                    return
                line = line.strip()
                if not line:
                    break
                if line.lower().startswith(b'content-length:'):
                    length = int(line.split(b':', 1)[1])
            body = out.read(length)
            try:
                message = json.loads(body.decode('utf-8'))
            except ValueError:
                self.invalid.append(body[:200])
                continue
            if 'id' in message and 'method' not in message:
                with self.cond:
                    self.answers[json.dumps(message['id'])] = message
                    self.cond.notify_all()
            elif message.get('method') == 'textDocument/publishDiagnostics':
                self.published.put((time.monotonic(), message['params']))

    def raw(self, body):
        self.proc.stdin.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
        self.proc.stdin.flush()

    def notify(self, method, params=None):
        message = {'jsonrpc': '2.0', 'method': method}
        if params is not None:
            message['params'] = params
        self.raw(json.dumps(message).encode())

    def send(self, method, params=None):
        """Sends a request and returns its id."""
        rid = self.next_id
        self.next_id += 1
        message = {'jsonrpc': '2.0', 'id': rid, 'method': method}
        if params is not None:
            message['params'] = params
        self.raw(json.dumps(message).encode())
        return rid

    def answer(self, rid, timeout=30):
        key = json.dumps(rid)
        with self.cond:
            if not self.cond.wait_for(lambda: key in self.answers, timeout):
                raise TimeoutError(f'no answer to request {rid}')
            return self.answers.pop(key)

    def request(self, method, params=None):
        return self.answer(self.send(method, params))

    def diagnostics(self, uri, version=None, timeout=60):
        """The next diagnostics published for uri (of that version, when given), skipping others."""
        end = time.monotonic() + timeout
        while True:
            when, params = self.published.get(timeout=max(0.01, end - time.monotonic()))
            if params['uri'] == uri and (version is None or params.get('version') == version):
                return when, params

    def wait(self, timeout=10):
        return self.proc.wait(timeout)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

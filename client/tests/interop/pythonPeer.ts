import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';

const SCRIPT = fileURLToPath(new URL('./e2ee_peer.py', import.meta.url));
// Debian's interpreter, which has python3-cryptography; a python3 earlier on PATH may not.
const PYTHON = '/usr/bin/python3';

export type PeerRequest =
  | { op: 'generate' }
  | { op: 'wrap'; pkcs8: string; password: string }
  | { op: 'unwrap'; blob: string; password: string }
  | { op: 'seal'; pkcs8: string; peerSpki: string; text: string }
  | { op: 'open'; pkcs8: string; peerSpki: string; envelope: string };

export type PeerAnswer = Record<string, string> & { error?: string };

/** Runs a batch of operations in the Python implementation and returns its answers in order. */
export function runPythonPeer(requests: PeerRequest[]): Promise<PeerAnswer[]> {
  return new Promise((resolve, reject) => {
    const child = spawn(PYTHON, [SCRIPT], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stdout.setEncoding('utf8').on('data', (chunk: string) => (out += chunk));
    child.stderr.setEncoding('utf8').on('data', (chunk: string) => (err += chunk));
    child.on('error', reject);
    child.on('close', (code) => {
      if (code !== 0) reject(new Error(`python peer exited with ${code}: ${err}`));
      else resolve(JSON.parse(out) as PeerAnswer[]);
    });
    child.stdin.end(JSON.stringify(requests));
  });
}

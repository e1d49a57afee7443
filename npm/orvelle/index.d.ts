// Compiles with or without Node's types (@types/node): the outputs are
// Node's Buffer where those types are present, and the Uint8Array that a
// Buffer is otherwise.
type OutputBytes = typeof globalThis extends { Buffer: { alloc(size: number): infer B } } ? B : Uint8Array;

export interface RunOptions {
  /** The directory orvelle runs in (default: the current one). */
  cwd?: string;
}

export interface RunResult {
  /** The exit code: 0 when every file and its map were written. */
  code: number;
  stdout: OutputBytes;
  stderr: OutputBytes;
}

/**
 * Runs orvelle with `args` (no shell: each element is one argument). Standard
 * input is empty. Rejects when an argument holds a lone surrogate, when `cwd`
 * is no directory, when the binary for this platform is not installed or
 * cannot be started, or when it is ended by a signal.
 */
export function run(args: readonly string[], options?: RunOptions): Promise<RunResult>;

/** The path of the orvelle binary for this platform; throws when there is none. */
export function binaryPath(): string;

/** Platform ("<process.platform>-<process.arch>") -> its package and the binary's path in it. */
export const PACKAGES: Readonly<Record<string, { readonly name: string; readonly file: string }>>;

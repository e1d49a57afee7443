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

/** How to start orvelle: `command` with `args`, then orvelle's own arguments. */
export interface Command {
  /** The binary, or Node.js (`process.execPath`) for the WebAssembly module. */
  command: string;
  /** Empty for the binary; for the module, Node's options, lib/wasi.js and orvelle.wasm. */
  args: string[];
}

/**
 * Runs orvelle with `args` (no shell: each element is one argument). Standard
 * input is empty. Rejects when an argument holds a lone surrogate, when `cwd`
 * is no directory, when neither the binary for this platform nor the
 * WebAssembly module is installed or it cannot be started, or when the run is
 * ended by a signal.
 */
export function run(args: readonly string[], options?: RunOptions): Promise<RunResult>;

/**
 * The path of the file that runs orvelle here: the binary for this platform,
 * or orvelle.wasm where the WebAssembly package serves (no binary installed
 * or ORVELLE_WASM=1; Node.js runs it, see command()). Throws when neither is
 * installed.
 */
export function binaryPath(): string;

/** The command that runs orvelle here, binary or WebAssembly module; throws as binaryPath() does. */
export function command(): Command;

/** Platform ("<process.platform>-<process.arch>") -> its package and the binary's path in it. */
export const PACKAGES: Readonly<Record<string, { readonly name: string; readonly file: string }>>;

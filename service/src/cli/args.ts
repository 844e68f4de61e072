export interface ParsedArgs {
  command: string | undefined;
  positional: string[];
  flags: Map<string, string>;
}

/** `COMMAND [POSITIONAL…] [--flag VALUE | --flag=VALUE]…`; every flag takes a value. */
export function parseArgs(argv: string[]): ParsedArgs {
  const positional: string[] = [];
  const flags = new Map<string, string>();
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    if (arg.startsWith('--')) {
      const eq = arg.indexOf('=');
      if (eq > 0) {
        flags.set(arg.slice(2, eq), arg.slice(eq + 1));
      } else {
        const value = argv[i + 1];
        if (value === undefined) throw new Error(`the option ${arg} needs a value`);
        flags.set(arg.slice(2), value);
        i++;
      }
    } else {
      positional.push(arg);
    }
  }
  return { command: positional.shift(), positional, flags };
}

import type Database from 'better-sqlite3';

/**
 * Keeps compiled statements by their text. Every request asks for the same few hundred again (a history page
 * alone prepares five), and compiling one costs about as much as running it; a statement is reset after each run,
 * so handing the same one out again is safe. Texts built with a varying shape fall out of the bounded set.
 * A kept statement is shared by every caller of its text, so none may switch its mode (`pluck`, `raw`, `expand`).
 */
export function keepStatements(db: Database.Database, capacity = 512): void {
  const compile = db.prepare.bind(db);
  const kept = new Map<string, Database.Statement>();
  const prepare = (source: string): Database.Statement => {
    const known = kept.get(source);
    if (known) {
      // Most recently used last, so the least used one goes first when the set is full.
      kept.delete(source);
      kept.set(source, known);
      return known;
    }
    const statement = compile(source);
    kept.set(source, statement);
    if (kept.size > capacity) kept.delete(kept.keys().next().value!);
    return statement;
  };
  db.prepare = prepare as typeof db.prepare;
}

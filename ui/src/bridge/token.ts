// Browser mode's per-run token. `calvero serve` prints an address whose query
// carries it; the page keeps it for this tab (session storage) and takes it out
// of the address bar and history. Every command request sends it back.

const kTokenKey = 'calvero.token';

export function keepToken(): void {
  const url = new URL(window.location.href);
  const token = url.searchParams.get('token');
  if (token === null) return;
  try {
    sessionStorage.setItem(kTokenKey, token);
  } catch {
    // Without session storage the commands are refused; nothing else to do.
  }
  url.searchParams.delete('token');
  history.replaceState(history.state, '', url.pathname + url.search + url.hash);
}

export function readToken(): string | null {
  try {
    return sessionStorage.getItem(kTokenKey);
  } catch {
    return null;
  }
}

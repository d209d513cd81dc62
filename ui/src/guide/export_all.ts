// Settings' export of every matter of the workspace. In native mode the
// command saves the ZIP into the deliverables folder and shows it in the
// file manager; in browser mode it answers the bytes, which become a
// download. Either way the notice counts the workspace's matters.
import { isNativeMode } from '../bridge/invoke';
import { isCommandBytes } from '../bridge/types';
import type { InvokeFn } from '../frame/actions';
import { allMattersFileName } from './settings_form';

// How long a download's temporary address stays valid.
export const kDownloadLifetimeMs = 4000;

export function exportedNotice(count: number): string {
  return `Exported ${count} matters`;
}

// Hands bytes to the browser as a download under the given name.
export function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), kDownloadLifetimeMs);
}

// Runs the export; a failure rejects and the caller shows nothing.
export async function exportEveryMatter(
  invoke: InvokeFn,
  workspace: string,
  firmName: string,
  matterCount: number,
  native = isNativeMode(),
): Promise<string> {
  if (native) {
    await invoke('export_all', { workspace, deliver: true, reveal: true });
    return exportedNotice(matterCount);
  }
  const answer = await invoke('export_all', { workspace, deliver: false });
  if (!isCommandBytes(answer)) throw new Error('export_all answered no bytes');
  const blob = answer.blob.type === 'application/zip' ? answer.blob : new Blob([answer.blob], { type: 'application/zip' });
  downloadBlob(blob, answer.fileName ?? allMattersFileName(firmName));
  return exportedNotice(matterCount);
}

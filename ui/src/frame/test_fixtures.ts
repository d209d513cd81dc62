// Shared helpers of the frame's tests.
import type { MatterSummary } from '../types';

export function summary(id: string, createdAt: string, extra: Partial<MatterSummary> = {}): MatterSummary {
  return {
    id,
    no: `CV-2026-${id.padStart(4, '0')}`,
    title: `Matter ${id}`,
    createdAt,
    status: 'new',
    area: 'personal-injury',
    openConflicts: 0,
    urgent: false,
    ...extra,
  };
}

import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import { api } from '../bridge/api'
import type { PairEntry, ToolKey, ToolStatus } from '../bridge/types'

export type { ToolInfo, ToolKey, ToolStatus } from '../bridge/types'

const TOOLS: readonly string[] = ['ffmpeg', 'calibre'] satisfies ToolKey[]

// The outside program the pair (source, target) runs, as the engine's pair list says; null for
// pairs converted in process and for pairs the list does not hold.
export function requiredTool(pairs: PairEntry[], from: string, to: string): ToolKey | null {
  const tool = pairs.find((p) => p.from === from && p.to === to)?.tool
  return tool && TOOLS.includes(tool) ? (tool as ToolKey) : null
}

// Whether FFmpeg and Calibre are installed, as the engine sees them. Loaded once per page and
// again on request (after the user installs a tool).
export const useToolsStore = defineStore('tools', () => {
  const status = ref<ToolStatus | null>(null)
  let loading: Promise<void> | null = null
  // A refresh may overtake an earlier request; only the newest answer counts.
  let request = 0

  async function fetchStatus() {
    const mine = ++request
    try {
      const r = await api.getToolStatus()
      if (mine === request && r.success && r.data) status.value = r.data
    } catch (e) {
      if (mine === request) console.error('Failed to get tool status:', e)
    }
  }

  // The first call asks the engine; later calls share that answer.
  function loadToolStatus(): Promise<void> {
    loading ??= fetchStatus()
    return loading
  }

  function refreshToolStatus(): Promise<void> {
    loading = fetchStatus()
    return loading
  }

  // True only when the engine said the tool is missing; an unknown status shows no notice.
  function isMissing(tool: ToolKey): boolean {
    return status.value?.[tool]?.installed === false
  }

  return { status: readonly(status), loadToolStatus, refreshToolStatus, isMissing }
})

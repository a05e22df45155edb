import { defineStore } from 'pinia'
import { computed, readonly, shallowRef } from 'vue'
import { api } from '../bridge/api'
import type { FormatRecord } from '../bridge/types'
import { formatIndex, formatLook } from '../utils/format'

// The engine's format records: what a file of a format looks like in the file list and the
// history (its icon, and its category's colour). Loaded once at start.
export const useFormatsStore = defineStore('formats', () => {
  const records = shallowRef<FormatRecord[]>([])
  const index = computed(() => formatIndex(records.value))

  async function load() {
    try {
      const r = await api.getFormats()
      if (r.success && r.data) records.value = r.data
    } catch (e) {
      console.error('Failed to load formats:', e)
    }
  }

  function look(format: string) {
    return formatLook(index.value, format)
  }

  return { records: readonly(records), load, look }
})

import { defineStore } from 'pinia'
import { readonly, ref } from 'vue'
import { api } from '../bridge/api'
import type { AppError, Preset } from '../bridge/types'

export type { Preset } from '../bridge/types'

// The presets of the chosen pair, and the calls that save, apply and delete them. A failed
// call leaves the list as it was; save and delete answer the engine's error for the page to show.
export const usePresetsStore = defineStore('presets', () => {
  const presets = ref<Preset[]>([])
  // The pair the list belongs to: an answer for an earlier pair is dropped.
  let pair = ''

  async function load(from: string, to: string) {
    pair = `${from}->${to}`
    if (!from || !to) {
      presets.value = []
      return
    }
    const asked = pair
    try {
      const r = await api.listPresets(from, to)
      if (asked === pair && r?.success && r.data) presets.value = r.data
    } catch (e) {
      console.error('Failed to load presets:', e)
    }
  }

  // Stores the values under the name; an emptied number field ('') is left out, so the
  // default stands for it. Answers the engine's error, or null when saved.
  async function save(name: string, from: string, to: string, values: Record<string, unknown>): Promise<AppError | null> {
    const options: Record<string, unknown> = {}
    for (const [k, v] of Object.entries(values)) if (v !== '' && v !== null && v !== undefined) options[k] = v
    try {
      const r = await api.savePreset(name.trim(), from, to, options, false)
      if (!r.success) return r.error ?? { code: 'ERR_INVALID_REQUEST' }
      await load(from, to)
      return null
    } catch (e) {
      console.error('Failed to save preset:', e)
      return { code: 'ERR_INVALID_REQUEST' }
    }
  }

  // Every option's value with the preset's over the defaults, or null when it cannot be had.
  async function apply(name: string): Promise<Record<string, unknown> | null> {
    try {
      const r = await api.applyPreset(name)
      return r.success && r.data ? r.data.options : null
    } catch (e) {
      console.error('Failed to apply preset:', e)
      return null
    }
  }

  async function remove(name: string): Promise<AppError | null> {
    try {
      const r = await api.deletePreset(name)
      if (!r.success) return r.error ?? { code: 'ERR_INVALID_REQUEST' }
      presets.value = presets.value.filter((p) => p.name !== name)
      return null
    } catch (e) {
      console.error('Failed to delete preset:', e)
      return { code: 'ERR_INVALID_REQUEST' }
    }
  }

  return { presets: readonly(presets), load, save, apply, remove }
})

import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { usePresetsStore } from './presets'
import { useConversionStore } from './conversion'
import { installFakeShell, removeFakeShell, type FakeShell } from '../testing/fakeShell'

let api: FakeShell['api']
beforeEach(() => {
  setActivePinia(createPinia())
  api = installFakeShell().api
})
afterEach(() => {
  removeFakeShell()
  localStorage.clear()
  vi.restoreAllMocks()
})

const small = { name: 'Small', from: 'json', to: 'csv', options: { delimiter: ';' } }

describe('presets', () => {
  it('lists the pair presets and drops an answer for an earlier pair', async () => {
    const s = usePresetsStore()
    const replies: Array<(v: unknown) => void> = []
    api.ListPresets.mockImplementation(() => new Promise((r) => replies.push(r)))
    const first = s.load('json', 'csv')
    const second = s.load('json', 'yaml')
    replies[1]({ success: true, data: [] })
    await second
    replies[0]({ success: true, data: [small] })
    await first
    expect(s.presets).toEqual([])
    expect(api.ListPresets).toHaveBeenLastCalledWith('json', 'yaml')
    await s.load('', '')
    expect(api.ListPresets).toHaveBeenCalledTimes(2)
  })

  it('saves the values without emptied fields, then reloads the list', async () => {
    const s = usePresetsStore()
    api.SavePreset.mockResolvedValue({ success: true, data: small })
    api.ListPresets.mockResolvedValue({ success: true, data: [small] })
    expect(await s.save('  Small ', 'json', 'csv', { delimiter: ';', width: '', keep: false })).toBeNull()
    expect(api.SavePreset).toHaveBeenCalledWith('Small', 'json', 'csv', { delimiter: ';', keep: false }, false)
    expect(s.presets).toEqual([small])

    const taken = { code: 'ERR_PRESET_EXISTS', params: { name: 'Small' } }
    api.SavePreset.mockResolvedValue({ success: false, error: taken })
    expect(await s.save('Small', 'json', 'csv', {})).toEqual(taken)
    const log = vi.spyOn(console, 'error').mockImplementation(() => {})
    api.SavePreset.mockRejectedValue(new Error('channel closed'))
    expect(await s.save('X', 'json', 'csv', {})).toEqual({ code: 'ERR_INVALID_REQUEST' })
    expect(log).toHaveBeenCalledWith('Failed to save preset:', expect.anything())
  })

  it('applies a preset as a full value map and deletes one from the list', async () => {
    const s = usePresetsStore()
    api.ListPresets.mockResolvedValue({ success: true, data: [small, { ...small, name: 'Tab' }] })
    await s.load('json', 'csv')
    api.ApplyPreset.mockResolvedValue({ success: true, data: { ...small, options: { delimiter: ';', header: true } } })
    expect(await s.apply('Small')).toEqual({ delimiter: ';', header: true })
    api.ApplyPreset.mockResolvedValue({ success: false, error: { code: 'ERR_PRESET_NOT_FOUND' } })
    expect(await s.apply('Gone')).toBeNull()

    api.DeletePreset.mockResolvedValue({ success: true })
    expect(await s.remove('Small')).toBeNull()
    expect(s.presets.map((p) => p.name)).toEqual(['Tab'])
    api.DeletePreset.mockResolvedValue({ success: false, error: { code: 'ERR_PRESET_NOT_FOUND' } })
    expect(await s.remove('Tab')).toEqual({ code: 'ERR_PRESET_NOT_FOUND' })
    expect(s.presets.map((p) => p.name)).toEqual(['Tab'])
  })
})

describe('folder structure', () => {
  const inFolder = (path: string, folder?: string) => ({ path, name: path.split('/').pop()!, size: 1, format: 'json', folder })

  it('sends the added folders only while the structure is kept, and remembers the switch', async () => {
    const s = useConversionStore()
    s.addFiles([inFolder('/d/in/a/x.json', '/d/in'), inFolder('/e/y.json'), inFolder('/d/in/z.json', '/d/in'), inFolder('/f/top/w.json', '/f/top')])
    api.GetConversionOptions.mockResolvedValue({ success: true, data: [] })
    await s.setTargetFormat('csv')
    api.SelectOutputDirectory.mockResolvedValue({ success: true, data: '/out' })
    await s.selectOutputDirectory()
    api.StartConversion.mockResolvedValue({ success: true, data: { taskId: 'task-1' } })
    await s.startConversion()
    expect(api.StartConversion).toHaveBeenLastCalledWith(expect.objectContaining({ keepStructure: false, folders: [] }))

    s.setKeepStructure(true)
    expect(localStorage.getItem('keep_folder_structure')).toBe('true')
    await s.startConversion()
    expect(api.StartConversion).toHaveBeenLastCalledWith(
      expect.objectContaining({
        files: ['/d/in/a/x.json', '/e/y.json', '/d/in/z.json', '/f/top/w.json'],
        keepStructure: true,
        folders: ['/d/in', '/f/top'],
      }),
    )
    setActivePinia(createPinia())
    expect(useConversionStore().keepStructure).toBe(true)
  })
})

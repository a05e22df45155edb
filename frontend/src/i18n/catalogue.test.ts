import { afterEach, describe, expect, it } from 'vitest'
import { catalogue, compilePlain, makeI18n, storedLocale } from './index'

function flatten(tree: object, prefix = ''): Record<string, string> {
  const out: Record<string, string> = {}
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k
    if (typeof v === 'string') out[key] = v
    else Object.assign(out, flatten(v as object, key))
  }
  return out
}

afterEach(() => localStorage.clear())

describe('catalogue', () => {
  const en = flatten(catalogue['en-US'])
  const zh = flatten(catalogue['zh-CN'])

  // 236 keys in 21 namespaces, plus error.ERR_NOT_REGULAR_FILE, the history's relative times
  // (history.ago.*, 4 keys), the missing-tool notice (namespace tool, 5 keys), the overwrite
  // switch (2 keys), the start-up notices (namespace notice, 2 keys), the in-page message box's
  // OK and the folder dialog's title (2 keys) and the accessible names and announcements
  // (namespace a11y, 15 keys).
  it('holds the same 267 keys in both locales, in 24 namespaces', () => {
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort())
    expect(Object.keys(en)).toHaveLength(267)
    expect(new Set(Object.keys(en).map((k) => k.split('.')[0])).size).toBe(24)
    for (const k of Object.keys(en)) expect(k.split('.').length, k).toBeLessThanOrEqual(3)
    for (const [k, v] of Object.entries(zh)) expect(v, k).not.toBe('')
  })

  it('looks keys up in the current locale, then zh-CN, then gives the key', () => {
    const i18n = makeI18n('en-US', {
      'en-US': { a: { here: 'Here' } },
      'zh-CN': { a: { here: '这里', onlyChinese: '只有中文' } },
    })
    const t = i18n.global.t
    expect(t('a.here')).toBe('Here')
    expect(t('a.onlyChinese')).toBe('只有中文')
    expect(t('option.unknown.label')).toBe('option.unknown.label')
    expect(t('error.ERR_NO_TARGET_FORMAT')).toBe('error.ERR_NO_TARGET_FORMAT')
  })

  it('substitutes named parameters and shows every other character as written', () => {
    const i18n = makeI18n('en-US')
    const t = i18n.global.t
    expect(t('file.selected', { count: 1 })).toBe('1 files selected')
    expect(t('error.ERR_UNSUPPORTED_FORMAT', { from: 'mp3', to: 'xyz' })).toBe('Unsupported conversion: mp3 → xyz')
    expect(t('delimiter.pipe')).toBe('Pipe (|)')
    expect(t('file.totalSize')).toBe('Total Size')
    i18n.global.locale.value = 'zh-CN'
    expect(t('error.ERR_UNSUPPORTED_FORMAT', { from: 'mp3', to: 'xyz' })).toBe('不支持的格式转换: mp3 → xyz')
    expect(t('file.selected', { count: 2.5 })).toBe('已选择 2.5 个文件')
    expect(compilePlain('{missing} stays')({ named: () => undefined } as never)).toBe('{missing} stays')
  })

  it('starts in the stored locale, English otherwise', () => {
    expect(storedLocale()).toBe('en-US')
    localStorage.setItem('app_language', 'zh-CN')
    expect(storedLocale()).toBe('zh-CN')
    expect(makeI18n().global.t('common.close')).toBe('关闭')
    localStorage.setItem('app_language', 'fr-FR')
    expect(storedLocale()).toBe('en-US')
  })
})

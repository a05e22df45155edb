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

  // The names inside {braces} of a message, sorted.
  function params(message: string): string[] {
    return [...message.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort()
  }

  it('holds the same keys in both locales, each with the same named parameters', () => {
    expect(Object.keys(zh).sort()).toEqual(Object.keys(en).sort())
    for (const [k, v] of Object.entries(en)) {
      expect(params(zh[k]), k).toEqual(params(v))
      expect(v, k).not.toBe('')
      expect(zh[k], k).not.toBe('')
      expect(k.split('.').length, k).toBeLessThanOrEqual(3)
    }
  })

  // The codes of backend/utils/AppError.h, which reach the page as "error.<code>".
  const engineCodes = [
    'ERR_CONVERSION_FAILED',
    'ERR_FILE_NOT_FOUND',
    'ERR_FILE_NO_PERMISSION',
    'ERR_FILE_TOO_LARGE',
    'ERR_INVALID_REQUEST',
    'ERR_NETWORK_ERROR',
    'ERR_NOT_REGULAR_FILE',
    'ERR_NO_FILES',
    'ERR_NO_TARGET_FORMAT',
    'ERR_UNSUPPORTED_FORMAT',
  ]

  it('has a message for every error code the engine gives', () => {
    for (const code of engineCodes) {
      expect(en, code).toHaveProperty([`error.${code}`])
      expect(zh, code).toHaveProperty([`error.${code}`])
    }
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
  })

  it('substitutes named parameters and shows every other character as written', () => {
    const i18n = makeI18n('en-US', {
      'en-US': { m: { count: '{count} files selected', pair: 'Unsupported: {from} → {to}', pipe: 'Pipe (|) @ {x' } },
      'zh-CN': { m: { count: '已选择 {count} 个文件' } },
    })
    const t = i18n.global.t
    expect(t('m.count', { count: 1 })).toBe('1 files selected')
    expect(t('m.pair', { from: 'mp3', to: 'xyz' })).toBe('Unsupported: mp3 → xyz')
    expect(t('m.pipe')).toBe('Pipe (|) @ {x')
    i18n.global.locale.value = 'zh-CN'
    expect(t('m.count', { count: 2.5 })).toBe('已选择 2.5 个文件')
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

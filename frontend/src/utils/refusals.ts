// The one message that names the files a drop or dialog did not add, in the page's language:
// "2 files were not added: odd.xyz is not a format Transmuto reads; notes.md cannot become OGG".
import { PAIR_REFUSED, type Refusal } from '../stores/conversion'
import { baseName, type Translate } from './format'

// Each code's sentence, with {name} (and {to} for the pair); unknown codes get the generic one.
const REASONS: Record<string, string> = {
  ERR_UNSUPPORTED_FORMAT: 'file.refused.unsupported',
  [PAIR_REFUSED]: 'file.refused.pair',
  ERR_FILE_NOT_FOUND: 'file.refused.notFound',
  ERR_FILE_TOO_LARGE: 'file.refused.tooLarge',
  ERR_FILE_NO_PERMISSION: 'file.refused.noPermission',
  ERR_NOT_REGULAR_FILE: 'file.refused.notRegular',
  ERR_FOLDER_EMPTY: 'file.refused.folderEmpty',
}

// How many files the message names before it sums up the rest.
export const NAMED_AT_MOST = 5

export function refusalMessage(refusals: Refusal[], t: Translate): string {
  if (refusals.length === 0) return ''
  const head = t(refusals.length === 1 ? 'file.refused.one' : 'file.refused.many', { count: refusals.length })
  const named = refusals.slice(0, NAMED_AT_MOST).map((r) =>
    t(REASONS[r.code] ?? 'file.refused.other', {
      name: baseName(r.path),
      to: String(r.params?.to ?? '').toUpperCase(),
    }),
  )
  const rest = refusals.length - named.length
  if (rest > 0) named.push(t('file.refused.more', { count: rest }))
  // A full-width colon carries its own space.
  const gap = head.endsWith('：') ? '' : ' '
  return `${head}${gap}${named.join(t('file.refused.separator', {}))}`
}

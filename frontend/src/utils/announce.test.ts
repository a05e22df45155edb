import { describe, expect, it } from 'vitest'
import type { ConversionProgress } from '../stores/conversion'
import { announcements } from './announce'

const snap = (over: Partial<ConversionProgress>): ConversionProgress => ({
  taskId: 't1', status: 'running', totalFiles: 2, successCount: 0, failedCount: 0, overallProgress: 0,
  files: [
    { inputPath: '/in/a.json', status: 'running', progress: 0 },
    { inputPath: '/in/b.json', status: 'pending', progress: 0 },
  ],
  ...over,
})
const keys = (prev: ConversionProgress | null, next: ConversionProgress | null) => announcements(prev, next).map((a) => a.key)

describe('live announcements', () => {
  const running = snap({})
  const halfway = snap({ overallProgress: 50, files: [{ inputPath: '/in/a.json', status: 'running', progress: 50 }] })
  const oneFailed = snap({
    failedCount: 1,
    files: [
      { inputPath: '/in/a.json', status: 'failed', progress: 0, error: 'bad input' },
      { inputPath: '/in/b.json', status: 'running', progress: 10 },
    ],
  })
  it.each([
    ['a first snapshot announces the start', null, running, ['a11y.taskStarted']],
    ['a moving percentage says nothing', running, halfway, []],
    ['a failing file is announced once', running, oneFailed, ['a11y.fileFailed']],
    ['the same failure again says nothing', oneFailed, { ...oneFailed, overallProgress: 60 }, []],
    ['the end is announced', halfway, snap({ status: 'completed', successCount: 2 }), ['a11y.taskCompleted']],
    ['a repeated final snapshot says nothing', snap({ status: 'completed' }), snap({ status: 'completed' }), []],
    ['a cancelled task', running, snap({ status: 'cancelled' }), ['a11y.taskCancelled']],
    ['a failed task with its file', running, { ...oneFailed, status: 'failed' }, ['a11y.fileFailed', 'a11y.taskFailed']],
    ['a new task after an old one', snap({ status: 'completed' }), snap({ taskId: 't2' }), ['a11y.taskStarted']],
    ['the view closed', running, null, []],
  ] as const)('%s', (_name, prev, next, want) => {
    expect(keys(prev as ConversionProgress | null, next as ConversionProgress | null)).toEqual(want)
  })

  it('names the file and the counts', () => {
    expect(announcements(running, oneFailed)[0].params).toEqual({ name: 'a.json', error: 'bad input' })
    const done = announcements(running, snap({ status: 'failed', successCount: 0, failedCount: 2 }))
    expect(done.at(-1)?.params).toEqual({ success: 0, failed: 2, total: 2 })
  })
})

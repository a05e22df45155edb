// Type-checks the page (vue-tsc, .ts and .vue files), then runs its unit tests, and ends with a
// plain "vitest: N passed, N failed" line. A type error fails the run like a failed test.
import { spawnSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'

const typecheck = spawnSync('npx', ['--no', '--', 'vue-tsc', '--noEmit'], { stdio: 'inherit' })
const typesOk = typecheck.status === 0
console.log(typesOk ? 'vue-tsc: no type errors' : 'vue-tsc: type errors (see above)')

const report = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'vitest-')), 'report.json')
const run = spawnSync('npx', ['vitest', 'run', '--reporter=default', '--reporter=json', `--outputFile=${report}`], {
  stdio: 'inherit',
})
let passed = 0
let failed = 0
try {
  const r = JSON.parse(fs.readFileSync(report, 'utf8'))
  passed = r.numPassedTests
  failed = r.numFailedTests + (r.numRuntimeErrorTestSuites ?? 0)
} catch {
  failed = Math.max(failed, 1)
}
if (run.status !== 0 && failed === 0) failed = 1
console.log(`vitest: ${passed} passed, ${failed} failed`)
if (!typesOk) console.log('vue-tsc: failed')
process.exit(failed === 0 && typesOk ? 0 : 1)

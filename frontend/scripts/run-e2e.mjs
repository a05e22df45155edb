// Runs the end-to-end tests against the built program and ends with a plain
// "e2e: N passed, N failed" line.
import { spawn } from 'node:child_process'

const child = spawn(process.execPath, ['--test', '--test-concurrency=1', '--test-timeout=180000', '--test-reporter=tap', 'e2e/'], {
  stdio: ['ignore', 'pipe', 'inherit'],
})
let out = ''
child.stdout.on('data', (d) => {
  out += d
  process.stdout.write(d)
})
child.on('close', (code) => {
  const pass = Number(/^# pass (\d+)/m.exec(out)?.[1] ?? 0)
  let fail = Number(/^# fail (\d+)/m.exec(out)?.[1] ?? 0)
  if (code !== 0 && fail === 0) fail = 1
  console.log(`e2e: ${pass} passed, ${fail} failed`)
  process.exit(code === 0 && fail === 0 ? 0 : 1)
})

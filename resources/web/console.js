// The web console's page: the queue live from the event stream, actions after a login, the history.
'use strict';

const TEXTS = {
  en: {
    title: 'Tessarin print queue', language: 'Language', password: 'Password', login: 'Log in', logout: 'Log out',
    printer: 'Printer', queue: 'Queue', empty: 'No jobs.', history: 'History', since: 'From', until: 'Until',
    source: 'Source', outcome: 'Outcome', all: 'All', show: 'Show', csv: 'Download CSV', arrived: 'Arrived',
    name: 'Name', copies: 'Copies', media: 'Media m²', newer: 'Previous page', older: 'Next page',
    idle: 'Idle', printingJob: 'Printing job {id}', library: 'printer library {name}',
    today: 'Today: {jobs} jobs, {printed} printed, {failed} failed, {cancelled} cancelled, {media} m²',
    copy: 'copy {copy} of {copies}', left: '{time} left', live: 'Live', reconnecting: 'Reconnecting…',
    wrongPassword: 'Wrong password.', needLogin: 'Log in to act on jobs.', preview: 'Preview of {name}',
    hold: 'Hold', release: 'Release', top: 'To top', up: 'Up', down: 'Down', bottom: 'To bottom',
    pause: 'Pause', resume: 'Resume', cancel: 'Cancel', reprint: 'Reprint',
    actionOn: '{action} {name}', refused: '{action} refused: {reason}',
    waiting: 'waiting', held: 'held', printing: 'printing', paused: 'paused', printed: 'printed', failed: 'failed',
    cancelled: 'cancelled', interrupted: 'interrupted',
  },
  zh: {
    title: 'Tessarin 打印队列', language: '语言', password: '密码', login: '登录', logout: '退出登录',
    printer: '打印机', queue: '队列', empty: '没有任务。', history: '历史记录', since: '从', until: '到',
    source: '来源', outcome: '结果', all: '全部', show: '显示', csv: '下载 CSV', arrived: '到达时间',
    name: '名称', copies: '份数', media: '介质 m²', newer: '上一页', older: '下一页',
    idle: '空闲', printingJob: '正在打印任务 {id}', library: '打印机库 {name}',
    today: '今天：{jobs} 个任务，已打印 {printed}，失败 {failed}，取消 {cancelled}，{media} m²',
    copy: '第 {copy} 份，共 {copies} 份', left: '剩余 {time}', live: '实时', reconnecting: '正在重新连接…',
    wrongPassword: '密码错误。', needLogin: '登录后才能操作任务。', preview: '{name} 的预览',
    hold: '暂缓', release: '放行', top: '移到最前', up: '上移', down: '下移', bottom: '移到最后',
    pause: '暂停', resume: '继续', cancel: '取消', reprint: '重新打印',
    actionOn: '{action}：{name}', refused: '{action}被拒绝：{reason}',
    waiting: '等待', held: '暂缓', printing: '打印中', paused: '已暂停', printed: '已打印', failed: '失败',
    cancelled: '已取消', interrupted: '已中断',
  },
};

const PAGE = 50;
let language = localStorage.getItem('tessarin-language') ||
  ((navigator.language || 'en').toLowerCase().startsWith('zh') ? 'zh' : 'en');
let token = null;
let mayAct = false;
let offset = 0;
let lastQueue = null;
let refreshTimer = null;
let connection = '';

const $ = (id) => document.getElementById(id);
function t(key, values = {}) {
  const text = (TEXTS[language] && TEXTS[language][key]) || TEXTS.en[key] || key;
  return text.replace(/\{(\w+)\}/g, (_, name) => (name in values ? String(values[name]) : ''));
}
function el(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  Object.entries(props).forEach(([key, value]) => {
    if (key === 'text') node.textContent = value;
    else if (key.startsWith('aria') || key.startsWith('data')) node.setAttribute(key.replace(/[A-Z]/g, (c) => '-' + c.toLowerCase()), value);
    else node[key] = value;
  });
  children.forEach((child) => node.append(child));
  return node;
}
function baseName(path) { return String(path).split(/[\\/]/).pop(); }
// An uploaded job's file begins with the time and number that keep it apart from the others.
function shownName(source, path) {
  return source === 'web' ? baseName(path).replace(/^\d+-\d+-/, '') : baseName(path);
}
function duration(seconds) {
  const h = Math.floor(seconds / 3600), m = Math.floor(seconds / 60) % 60, s = seconds % 60;
  return (h ? h + ':' + String(m).padStart(2, '0') : m) + ':' + String(s).padStart(2, '0');
}

function applyLanguage() {
  document.documentElement.lang = language === 'zh' ? 'zh-CN' : 'en';
  document.title = t('title');
  document.querySelectorAll('[data-text]').forEach((node) => { node.textContent = t(node.dataset.text); });
  $('language').value = language;
  $('language').setAttribute('aria-label', t('language'));
  $('connection').textContent = connection ? t(connection) : '';
  if (lastQueue) showQueue(lastQueue);
}

async function call(method, path, body) {
  const headers = { 'Content-Type': 'application/json' };
  if (token) headers['X-Tessarin-Token'] = token;
  const response = await fetch(path, { method, headers, body: body ? JSON.stringify(body) : undefined, credentials: 'same-origin' });
  let json = {};
  try { json = await response.json(); } catch (e) { /* an empty answer */ }
  return { status: response.status, json };
}

async function readSession() {
  const { json } = await call('GET', '/api/session');
  token = json.token || null;
  mayAct = !!json.may_act;
  $('login').hidden = !json.password_set || mayAct;
  $('logout').hidden = !token;
  if (lastQueue) showQueue(lastQueue);
}

function actionsFor(job) {
  const s = job.state;
  const list = [];
  if (s === 'waiting') list.push('hold', 'top', 'up', 'down', 'bottom');
  if (s === 'held') list.push('release', 'top', 'up', 'down', 'bottom');
  if (s === 'printing') list.push('pause');
  if (s === 'paused') list.push('resume');
  if (['waiting', 'held', 'printing', 'paused'].includes(s)) list.push('cancel');
  list.push('reprint');
  return list;
}

async function act(job, action) {
  const move = ['top', 'up', 'down', 'bottom'].includes(action);
  const { status, json } = await call('POST', `/api/jobs/${job.id}/${move ? 'move' : action}`, move ? { to: action } : {});
  if (status === 401) { $('message').textContent = t('needLogin'); await readSession(); return; }
  $('message').textContent = status >= 400 ? t('refused', { action: t(action), reason: json.error || status }) : '';
  refreshQueue();
}

function jobItem(job) {
  const name = shownName(job.source, job.name) || job.client || String(job.id);
  const item = el('li', { className: 'job', dataState: job.state, dataId: job.id });
  const preview = el('img', { src: `/api/jobs/${job.id}/preview.png`, alt: t('preview', { name }), loading: 'lazy' });
  preview.addEventListener('error', () => { preview.style.visibility = 'hidden'; });
  const details = [el('span', { className: 'state', text: t(job.state) })];
  if (job.copies > 1 || job.copy > 0) details.push(' ', t('copy', { copy: Math.max(job.copy, 1), copies: job.copies }));
  if (job.time_left != null) details.push(' · ', t('left', { time: duration(job.time_left) }));
  if (job.reason) details.push(' · ', job.reason);
  const body = el('div', {}, [el('div', { className: 'name', text: name }), el('div', {}, details)]);
  if (job.state === 'printing' || job.state === 'paused')
    body.append(el('progress', { max: 100, value: job.progress, ariaLabel: `${name} ${job.progress}%` }));
  item.append(preview, body);
  if (mayAct) {
    const actions = el('div', { className: 'actions' });
    actionsFor(job).forEach((action) => {
      const button = el('button', { type: 'button', text: t(action), ariaLabel: t('actionOn', { action: t(action), name }) });
      button.dataset.action = action;
      button.addEventListener('click', () => act(job, action));
      actions.append(button);
    });
    item.append(actions);
  }
  return item;
}

function showQueue(queue) {
  lastQueue = queue;
  const list = $('queue');
  list.replaceChildren(...queue.jobs.map(jobItem));
  $('empty').hidden = queue.jobs.length > 0;
  const p = queue.printer || {};
  $('printer-state').textContent = (p.current != null ? t('printingJob', { id: p.current }) : t('idle')) +
    (p.library ? ' · ' + t('library', { name: p.library }) : '');
  const d = p.today;
  $('today').textContent = d ? t('today', { jobs: d.jobs, printed: d.printed, failed: d.failed, cancelled: d.cancelled, media: Number(d.media_m2).toFixed(2) }) : '';
}

async function refreshQueue() {
  clearTimeout(refreshTimer);
  refreshTimer = null;
  const { status, json } = await call('GET', '/api/queue');
  if (status === 200) showQueue(json);
}
function refreshSoon() { if (!refreshTimer) refreshTimer = setTimeout(refreshQueue, 150); }

function listen() {
  const events = new EventSource('/api/events');
  events.onopen = () => { connection = 'live'; $('connection').textContent = t(connection); refreshQueue(); };
  events.onerror = () => { connection = 'reconnecting'; $('connection').textContent = t(connection); };
  events.addEventListener('progress', (e) => {
    const job = JSON.parse(e.data);
    const item = document.querySelector(`.job[data-id="${job.id}"] progress`);
    if (item) item.value = job.progress; else refreshSoon();
  });
  ['arrived', 'state', 'ended', 'queue', 'reset'].forEach((type) => events.addEventListener(type, refreshSoon));
  events.addEventListener('message', (e) => { $('message').textContent = JSON.parse(e.data).text; });
}

function historyQuery() {
  const q = new URLSearchParams();
  ['since', 'until', 'source', 'outcome'].forEach((key) => { if ($(key).value) q.set(key, $(key).value); });
  return q;
}
async function showHistory() {
  const q = historyQuery();
  $('csv').href = '/api/history?' + new URLSearchParams([...q, ['format', 'csv']]).toString();
  q.set('order', 'newest');
  q.set('limit', PAGE);
  q.set('offset', offset);
  const { status, json } = await call('GET', '/api/history?' + q.toString());
  if (status !== 200) { $('message').textContent = json.error || status; return; }
  $('history').tBodies[0].replaceChildren(...json.jobs.map((r) => el('tr', {}, [
    el('td', { text: r.arrived ? new Date(r.arrived).toLocaleString(language === 'zh' ? 'zh-CN' : 'en') : '' }),
    el('td', { text: r.source }), el('td', { className: 'name', text: shownName(r.source, r.name) }),
    el('td', { text: `${r.copies_sent}/${r.copies}` }), el('td', { text: Number(r.media.area_m2).toFixed(3) }),
    el('td', { text: t(r.outcome) + (r.reason ? ' · ' + r.reason : '') }),
  ])));
  $('newer').disabled = offset === 0;
  $('older').disabled = json.jobs.length < PAGE;
}

document.addEventListener('DOMContentLoaded', () => {
  $('language').addEventListener('change', () => {
    language = $('language').value;
    localStorage.setItem('tessarin-language', language);
    applyLanguage();
    showHistory();
  });
  $('login').addEventListener('submit', async (e) => {
    e.preventDefault();
    const { status, json } = await call('POST', '/api/login', { password: $('password').value });
    $('password').value = '';
    $('message').textContent = status === 200 ? '' : (status === 401 ? t('wrongPassword') : json.error);
    await readSession();
  });
  $('logout').addEventListener('click', async () => { await call('POST', '/api/logout'); await readSession(); });
  $('filters').addEventListener('submit', (e) => { e.preventDefault(); offset = 0; showHistory(); });
  $('newer').addEventListener('click', () => { offset = Math.max(0, offset - PAGE); showHistory(); });
  $('older').addEventListener('click', () => { offset += PAGE; showHistory(); });
  applyLanguage();
  readSession().then(refreshQueue);
  showHistory();
  listen();
});

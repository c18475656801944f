// Chat logic without a page: list rows and labels, mentions and the words an agent starts with,
// message file names, merging messages, threads and the chat at a spot, names and addresses.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  labelOf, rowOf, firstWords, mentions, agentWords, agentBody, messageFile, cleanName, looksLikeEmail,
  mergeMessages, partOf, fileOf, chatAt, samePlace,
} from '../../src/chat/words.js';

test('a chat row is labelled by its name, its first question, its draft, or "new chat"', () => {
  const long = 'x'.repeat(81);
  const cases = [
    [{ name: 'Plan', messages: [{ role: 'user', text: 'first' }] }, 'Plan'],
    [{ messages: [{ role: 'agent', text: 'hi' }, { role: 'user', text: '  what\n about   this ' }] }, 'what about this'],
    [{ messages: [{ role: 'user', text: ' ' }], draft: 'plan\nmore' }, 'plan'],
    [{ draft: long }, 'x'.repeat(80) + '…'],
    [{ waiting: [{ role: 'user', text: 'from the list' }] }, 'from the list'],
    [{}, 'new chat'],
  ];
  for (const [chat, want] of cases) assert.equal(labelOf(chat), want, JSON.stringify(chat));
  // A row with no name and no messages but a draft shows the draft as its label, not as a draft line.
  const bare = rowOf({ id: 'a', draft: 'plan\nmore' });
  assert.equal(bare.label, 'plan');
  assert.equal(bare.draft, '');
  const named = rowOf({ id: 'b', name: 'Plan', number: 3, state: 'archived', updated: 5, draft: 'next\nstep' });
  assert.deepEqual([named.label, named.draft, named.done, named.number, named.created], ['Plan', 'next', true, 3, 5]);
  assert.equal(firstWords('é'.repeat(81)), 'é'.repeat(80) + '…');
});

test('mentions are names after "@" at the start or after a character that is not a word or "&"', () => {
  const cases = [
    ['@codex fix the header', ['codex']],
    ['ask (@claude) and @Bob-2, @claude again', ['claude', 'Bob-2']],
    ['mail me@example.com', []],
    ['a&@codex', []],
    ['no names', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(mentions(text), want, text);
});

test('an agent is started with the chat number, the text and the line on where it is', () => {
  assert.equal(agentWords(12, '@codex fix the header'), '#12 @codex fix the header\n\n`vasp help` says where you are.');
  assert.equal(agentWords(0, '@claude hi'), '@claude hi\n\n`vasp help` says where you are.');
  assert.equal(agentBody('codex', '/home/a/site', 'w\n\nx'), 'codex\n/home/a/site\nw\n\nx');
});

test('message files sort in time order, and a message read again replaces the one shown', () => {
  assert.equal(messageFile(1700000000123, 'm1'), '1700000000123-m1.json');
  assert.equal(messageFile(5, 'a'), '0000000000005-a.json');
  const have = [{ id: 'a', role: 'user', text: 'one' }];
  const { messages, fresh } = mergeMessages(have, [{ id: 'a', role: 'user', text: 'one, edited' }, { id: 'b', role: 'user', text: 'two' }]);
  assert.deepEqual(messages.map((m) => m.text), ['one, edited', 'two']);
  assert.deepEqual(fresh.map((m) => m.id), ['b']);
});

test('a chat whose first message points at a node or quotes a file is a thread on that part', () => {
  assert.deepEqual(partOf({ messages: [{ at: 'docs/a.md/h2[1]/p[0]' }] }), { at: 'docs/a.md/h2[1]/p[0]', quote: '' });
  assert.deepEqual(partOf({ messages: [{ at: 'a.md', quote: 'this' }] }), { at: 'a.md', quote: 'this' });
  assert.equal(partOf({ messages: [{ at: 'a.md' }] }), null);
  assert.equal(partOf({ messages: [{ text: 'hi' }, { at: 'a.md/p[1]' }] }), null);
  assert.equal(fileOf('docs/a.md/h2[1]/p[0]'), 'docs/a.md');
  assert.equal(fileOf('docs/a.md'), 'docs/a.md');

  const chats = [
    { id: 'old', updated: 1, messages: [{ at: 'a.md/p[1]' }] },
    { id: 'new', updated: 2, messages: [{ at: 'a.md/p[1]' }] },
    { id: 'gone', updated: 3, state: 'archived', messages: [{ at: 'a.md/p[1]' }] },
    { id: 'q1', updated: 4, messages: [{ at: 'b.md', quote: 'one' }] },
    { id: 'q2', updated: 1, messages: [{ at: 'b.md', quote: 'two' }] },
  ];
  assert.equal(chatAt(chats, { at: 'a.md/p[1]' }).id, 'new');
  assert.equal(chatAt(chats, { at: 'b.md', quote: 'two' }).id, 'q2');
  assert.equal(chatAt(chats, { at: 'c.md' }), null);
});

test('names, addresses and places', () => {
  assert.equal(cleanName('Ann-Marie O\'Neil 2'), 'annmarieoneil2');
  assert.ok(looksLikeEmail(' ann@example.com '));
  for (const bad of ['ann', 'ann@', '@x.com', 'a b@c.d']) assert.ok(!looksLikeEmail(bad), bad);
  assert.ok(samePlace('ann/plan@main', 'ann/plan'));
  assert.ok(!samePlace('@ann', '@bob'));
  assert.ok(samePlace('@ann', '@ann'));
  assert.ok(!samePlace('', ''));
});
